#include "apps/quorvex/ksef/export.h"

#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/ksef_document.h"
#include "platform/storage/query.h"

namespace quorvex::ksef {

ExportedDocument ExportDocument(storage::Database& db, uint64_t invoiceId, const KsefOptions& options) {
  models::Invoice invoice = storage::FindByID<models::Invoice>(db, invoiceId);
  {
    storage::Connection connection = db.Acquire();
    if (std::optional<models::KsefDocument> kept = models::KeptDocument(connection, invoice.ID)) {
      return {std::move(kept->Xml), std::move(kept->Sha256), true};
    }
  }
  std::string xml = BuildKsefDocument(invoice, options);
  if (!invoice.IssuedAt) return {xml, models::Sha256Hex(xml), false};
  // Two exports at once keep one document: the second one returns the first one's bytes.
  models::KsefDocument kept =
      db.Write([&](storage::Connection& tx) { return models::KeepDocument(tx, invoice.ID, std::move(xml)); });
  return {std::move(kept.Xml), std::move(kept.Sha256), true};
}

}  // namespace quorvex::ksef
