// The statements of kept KSeF documents (models/ksef_document.h).
#include "apps/quorvex/models/ksef_document.h"
#include "platform/storage/query.h"

namespace quorvex::models {

// Turns the exception First throws for no match into nullopt; other errors pass through.
std::optional<KsefDocument> KeptDocument(storage::Connection& connection, uint64_t invoiceId) {
  try {
    return storage::First<KsefDocument>(connection, {"invoice_id = ?", {static_cast<int64_t>(invoiceId)}});
  } catch (const storage::RecordNotFound&) {
    return std::nullopt;
  }
}

// Only stamps `deleted_at`, so the row and its bytes stay in the table; the next KeepDocument
// inserts a new row beside it.
void DropKeptDocument(storage::Connection& tx, uint64_t invoiceId) {
  tx.Exec("UPDATE `ksef_documents` SET `deleted_at` = ? WHERE `invoice_id` = ? AND `deleted_at` IS NULL",
          {storage::FormatTimestamp(storage::Now()), static_cast<int64_t>(invoiceId)});
}

}  // namespace quorvex::models
