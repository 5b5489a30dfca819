#pragma once
// The invoice as a structured KSeF document of the FA(3) schema (form code FA, variant 3), and the
// check of what in the user's data that schema would refuse.

#include <stdexcept>
#include <string>
#include <vector>

#include "apps/quorvex/models/invoice.h"

namespace quorvex::ksef {

// The namespace of FA(3) documents.
inline constexpr const char* kFa3Namespace = "http://crd.gov.pl/wzor/2025/06/25/13775/";

// One thing the schema would refuse: the invoice field in the form of the validation reports
// ("Invoice.MeNip", "Invoice.Items[0].VatRate"), the validation "ksef", and what is wrong.
struct KsefProblem {
  std::string Field;
  std::string Validation = "ksef";
  std::string Value;
  bool operator==(const KsefProblem&) const = default;
};

// Thrown by BuildKsefDocument for an invoice that cannot become a valid document.
class KsefRefused : public std::runtime_error {
 public:
  explicit KsefRefused(std::vector<KsefProblem> problems)
      : std::runtime_error("KSeF validation error"), problems_(std::move(problems)) {}
  const std::vector<KsefProblem>& Problems() const { return problems_; }

 private:
  std::vector<KsefProblem> problems_;
};

struct KsefOptions {
  std::string ProgramName;  // written with the version as the document's SystemInfo
  std::string Version;
  std::string ExemptionBasis;   // the seller's basis of exempt sales (P_19A) for invoices that name none;
                                // empty: art. 113 ust. 1
  bool CashAccounting = false;  // the seller's "metoda kasowa" (P_16)
  // The seller's registers (Stopka/Rejestry, each left out when empty; checked forms of
  // models/profile.h) and the footer (Stopka/Informacje: the share capital's line, then the text).
  std::string Krs{};
  std::string Regon{};
  std::string Bdo{};
  std::string ShareCapital{};
  std::string FooterText{};
};

// What the schema would refuse in the invoice, in the order of the document; empty when the
// document can be built.
// `corrected`: for a correction (models/correction.h), the invoice it corrects, with its lines.
std::vector<KsefProblem> CheckKsef(const models::Invoice& invoice,
                                   const models::Invoice* corrected = nullptr);

// The FA(3) document of a stored invoice (with its lines), UTF-8, checked against the built-in schema.
// The same stored invoice always gives the same bytes: DataWytworzeniaFa is the invoice's last change
// (UpdatedAt, within the schema's range 2025-09-01 to 2050-01-01), not the clock.
// The amounts are the invoice's figures as stored (models/invoice_figures.h): P_11 of each line,
// P_13_x = the sum of its lines' P_11, P_14_x the rate's VAT, P_15 = the sum of all P_13_x and P_14_x =
// the stored Total. Throws KsefRefused with the problems of CheckKsef when there are any, and with
// the schema's messages (field "Invoice", validation "ksef_schema") for a document the schema refuses.
// A correction (with `corrected`, the invoice it corrects) is of the kind KOR: its reason, type and
// the corrected invoice's number, date and KSeF number (NrKSeFN when it has none), the buyer before
// (Podmiot2K) when the buyer's data changed, the rows that changed (the "before" rows marked
// StanPrzed), P_13_x / P_14_x the differences per rate and P_15 the stored Total, the difference.
std::string BuildKsefDocument(const models::Invoice& invoice, const KsefOptions& options,
                              const models::Invoice* corrected = nullptr);

}  // namespace quorvex::ksef
