#include "apps/quorvex/ksef/export.h"

#include <fmt/format.h>

#include "apps/quorvex/ksef/nip.h"
#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/invoice_queries.h"
#include "apps/quorvex/models/ksef_document.h"
#include "apps/quorvex/models/payments.h"
#include "platform/storage/query.h"

namespace quorvex::ksef {

std::vector<KsefProblem> CheckBeforeSending(storage::Connection& connection, const models::Invoice& invoice,
                                            const models::CustomDate& today) {
  std::vector<KsefProblem> problems;
  if (invoice.InvoiceDate.IsSet() && today.Text() < invoice.InvoiceDate.Text()) {
    problems.push_back({"Invoice.InvoiceDate", "ksef",
                        "data wystawienia jest w przyszłości: KSeF przyjmie fakturę najwcześniej " +
                            invoice.InvoiceDate.Text()});
  }
  // KSeF knows an invoice by its seller's NIP, its kind and its number, over the years; every invoice
  // of the program is of the kind VAT.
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
  {
    storage::Connection connection = db.Acquire();
    if (std::optional<models::KsefDocument> kept = models::KeptDocument(connection, invoice.ID)) {
      return {std::move(kept->Xml), std::move(kept->Sha256), true};
    }
    std::vector<KsefProblem> problems = CheckBeforeSending(connection, invoice, models::Today());
    if (!problems.empty()) throw KsefRefused(std::move(problems));
  }
  std::string xml = BuildKsefDocument(invoice, options);
  if (!invoice.IssuedAt) return {xml, models::Sha256Hex(xml), false};
  // Two exports at once keep one document: the second one returns the first one's bytes.
  models::KsefDocument kept =
      db.Write([&](storage::Connection& tx) { return models::KeepDocument(tx, invoice.ID, std::move(xml)); });
  return {std::move(kept.Xml), std::move(kept.Sha256), true};
}

}  // namespace quorvex::ksef
