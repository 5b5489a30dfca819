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
#include "apps/quorvex/models/proforma.h"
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
  // A proforma is no invoice for VAT: no KSeF document is ever made of it.
  if (models::IsProforma(invoice)) return {{"Invoice.Kind", "ksef", models::kProformaNotSent}};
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

namespace {

// What an export finds before it builds a document: the invoice, what a correction corrects, and the
// kept document when it still holds.
struct Found {
  models::Invoice invoice;
  std::optional<models::Invoice> corrected;
  bool stale = false;  // a correction's kept document that lacks its invoice's KSeF number
  std::optional<ExportedDocument> kept;
};

Found find(storage::Connection& connection, uint64_t invoiceId) {
  Found found;
  found.invoice = storage::FindByID<models::Invoice>(connection, invoiceId);
  const models::Invoice& invoice = found.invoice;
  if (models::IsCorrection(invoice)) found.corrected = models::CorrectedInvoice(connection, invoice);
  if (std::optional<models::KsefDocument> kept = models::KeptDocument(connection, invoice.ID)) {
    found.stale = found.corrected && !found.corrected->KsefNumber.empty() &&
                  !models::IsSubmitted(invoice.KsefState) &&
                  !NamesCorrectedKsefNumber(kept->Xml, *found.corrected);
    if (!found.stale) {
      found.kept = ExportedDocument{std::move(kept->Xml), std::move(kept->Sha256), true};
      return found;
    }
  }
  std::vector<KsefProblem> problems = CheckBeforeSending(connection, invoice, models::Today());
  if (!problems.empty()) throw KsefRefused(std::move(problems));
  return found;
}

// A correction's document changes when the invoice it corrects gets its KSeF number: not kept before;
// a draft's is not kept either.
bool keptOnce(const Found& found) {
  return found.invoice.IssuedAt && !(found.corrected && found.corrected->KsefNumber.empty());
}

// Keeps the document in the write `tx`; two exports at once keep one document: the second one returns
// the first one's bytes.
ExportedDocument keep(storage::Connection& tx, const Found& found, std::string xml) {
  const uint64_t id = found.invoice.ID;
  if (std::optional<models::KsefDocument> old = models::KeptDocument(tx, id);
      found.stale && old && !NamesCorrectedKsefNumber(old->Xml, *found.corrected)) {
    models::DropKeptDocument(tx, id);
  }
  models::KsefDocument kept = models::KeepDocument(tx, id, std::move(xml));
  return {std::move(kept.Xml), std::move(kept.Sha256), true};
}

}  // namespace

ExportedDocument ExportDocument(storage::Database& db, uint64_t invoiceId, const KsefOptions& options) {
  Found found;
  {
    storage::Connection connection = db.Acquire();
    found = find(connection, invoiceId);
  }
  if (found.kept) return std::move(*found.kept);
  std::string xml = BuildKsefDocument(found.invoice, options, found.corrected ? &*found.corrected : nullptr);
  if (!keptOnce(found)) return {xml, models::Sha256Hex(xml), false};
  return db.Write([&](storage::Connection& tx) { return keep(tx, found, std::move(xml)); });
}

ExportedDocument ExportDocument(storage::Connection& tx, uint64_t invoiceId, const KsefOptions& options) {
  Found found = find(tx, invoiceId);
  if (found.kept) return std::move(*found.kept);
  std::string xml = BuildKsefDocument(found.invoice, options, found.corrected ? &*found.corrected : nullptr);
  if (!keptOnce(found)) return {xml, models::Sha256Hex(xml), false};
  return keep(tx, found, std::move(xml));
}

models::IssuedDocumentKeeper KeepIssuedDocuments(KsefOptions options) {
  return [options = std::move(options)](storage::Connection& tx, uint64_t id) {
    try {
      ExportDocument(tx, id, options);
    } catch (const KsefRefused&) {
      // Not every issued invoice can be a KSeF document; its export names what is missing.
    }
  };
}

}  // namespace quorvex::ksef
