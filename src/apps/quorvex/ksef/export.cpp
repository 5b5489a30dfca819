#include "apps/quorvex/ksef/export.h"

#include <fmt/format.h>

#include "apps/quorvex/config.h"
#include "apps/quorvex/ksef/nip.h"
#include "apps/quorvex/ksef/sending.h"
#include "apps/quorvex/models/correction.h"
#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/invoice_queries.h"
#include "apps/quorvex/models/ksef_document.h"
#include "apps/quorvex/models/payments.h"
#include "initializers/settings.h"
#include "platform/storage/query.h"

namespace quorvex::ksef {

KsefOptions CurrentDocumentOptions() {
  const auto settings = initializers::CurrentSettings();
  const auto cash = settings->find("CashAccounting");
  KsefOptions options{program::kProgramName, program::kVersion,
                      settings->value("ExemptionBasis", std::string()),
                      cash != settings->end() && cash->is_boolean() && cash->get<bool>()};
  options.Krs = settings->value("Krs", std::string());
  options.Regon = settings->value("Regon", std::string());
  options.Bdo = settings->value("Bdo", std::string());
  options.ShareCapital = settings->value("ShareCapital", std::string());
  options.FooterText = settings->value("FooterText", std::string());
  return options;
}

bool NamesCorrectedKsefNumber(const std::string& xml, const models::Invoice& corrected) {
  return !corrected.KsefNumber.empty() && xml.find("<NrKSeFFaKorygowanej>" + corrected.KsefNumber +
                                                   "</NrKSeFFaKorygowanej>") != std::string::npos;
}

std::vector<KsefProblem> CheckBeforeSending(storage::Connection& connection, const models::Invoice& invoice,
                                            const models::CustomDate& today) {
  std::vector<KsefProblem> problems;
  if (invoice.InvoiceDate.IsSet() && today.Text() < invoice.InvoiceDate.Text()) {
    problems.push_back({"Invoice.InvoiceDate", "ksef",
                        "data wystawienia jest w przyszłości: KSeF przyjmie fakturę najwcześniej " +
                            invoice.InvoiceDate.Text()});
  }
  // KSeF knows an invoice by its seller's NIP, its kind and its number, over the years; corrections
  // have numbers of their own pattern, so any invoice of the seller with the number counts.
  const std::string seller = NormalizeNip(invoice.MeNip).value_or("");
  if (!seller.empty()) {
    for (const models::NumberUse& use :
         models::OtherUsesOfNumber(connection, invoice.ID, invoice.InvoiceNumber)) {
      if (NormalizeNip(use.SellerNip).value_or("") != seller) continue;
      problems.push_back(
          {"Invoice.InvoiceNumber", "ksef",
           fmt::format("ten numer ma już faktura tego sprzedawcy z {} r.; KSeF przyjmuje każdy "
                       "numer sprzedawcy tylko raz",
                       use.Year)});
      break;
    }
  }
  return problems;
}

ExportedDocument ExportDocument(storage::Database& db, uint64_t invoiceId, const KsefOptions& options) {
  models::Invoice invoice = storage::FindByID<models::Invoice>(db, invoiceId);
  std::optional<models::Invoice> corrected;  // what a correction corrects
  bool stale = false;  // a correction's kept document that lacks its invoice's KSeF number
  {
    storage::Connection connection = db.Acquire();
    if (models::IsCorrection(invoice)) corrected = models::CorrectedInvoice(connection, invoice);
    if (std::optional<models::KsefDocument> kept = models::KeptDocument(connection, invoice.ID)) {
      stale = corrected && !corrected->KsefNumber.empty() && !models::IsSubmitted(invoice.KsefState) &&
              !NamesCorrectedKsefNumber(kept->Xml, *corrected);
      if (!stale) return {std::move(kept->Xml), std::move(kept->Sha256), true};
    }
    std::vector<KsefProblem> problems = CheckBeforeSending(connection, invoice, models::Today());
    if (!problems.empty()) throw KsefRefused(std::move(problems));
  }
  std::string xml = BuildKsefDocument(invoice, options, corrected ? &*corrected : nullptr);
  // A correction's document changes when the invoice it corrects gets its KSeF number: not kept before.
  if (!invoice.IssuedAt || (corrected && corrected->KsefNumber.empty()))
    return {xml, models::Sha256Hex(xml), false};
  // Two exports at once keep one document: the second one returns the first one's bytes.
  models::KsefDocument kept = db.Write([&](storage::Connection& tx) {
    if (std::optional<models::KsefDocument> old = models::KeptDocument(tx, invoice.ID);
        stale && old && !NamesCorrectedKsefNumber(old->Xml, *corrected)) {
      models::DropKeptDocument(tx, invoice.ID);
    }
    return models::KeepDocument(tx, invoice.ID, std::move(xml));
  });
  return {std::move(kept.Xml), std::move(kept.Sha256), true};
}

}  // namespace quorvex::ksef
