// The statements of corrections (models/correction.h).
#include "apps/quorvex/models/correction.h"
#include "apps/quorvex/models/numbering.h"
#include "platform/storage/query.h"

namespace quorvex::models {

namespace {

std::string correctionKind() { return std::string(KindText(InvoiceKind::Correction)); }

}  // namespace

std::string CorrectionNumberingPattern(storage::Connection& connection) {
  std::string pattern;
  auto statement = connection.Prepare(
      "SELECT `correction_numbering` FROM `settings` WHERE `id` = 1 AND `deleted_at` IS NULL");
  // Without a settings row, or with NULL in it, the pattern stays empty and goes through the same
  // check as a stored one.
  if (statement->executeStep() && !statement->getColumn(0).isNull())
    pattern = statement->getColumn(0).getString();
  return IsNumberingPattern(pattern) ? pattern : std::string(kDefaultCorrectionNumbering);
}

int ForgetCopiedKsefStates(storage::Database& db) {
  // Shared by the count and the update so that both pick the same rows. It names `invoices`
  // directly, so a statement using it must not give that table an alias. COALESCE makes a NULL
  // state count as unsent.
  static constexpr const char* kCopied =
      "`kind` = ? AND COALESCE(`ksef_state`, '') <> '' AND NOT EXISTS (SELECT 1 FROM `ksef_submissions` s "
      "WHERE s.`invoice_id` = `invoices`.`id`)";
  {
    // Read first: a file without such corrections is not written at start.
    storage::Connection connection = db.Acquire();
    auto statement = connection.Prepare(std::string("SELECT COUNT(*) FROM `invoices` WHERE ") + kCopied);
    statement->bind(1, correctionKind());
    if (!statement->executeStep() || statement->getColumn(0).getInt64() == 0) return 0;
  }
  // The block above has ended, so its statement and connection are released before the write
  // begins.
  return db.Write([&](storage::Connection& tx) {
    return tx.Exec(
        std::string("UPDATE `invoices` SET `ksef_state` = '', `ksef_number` = '', `ksef_sent_at` = NULL, "
                    "`ksef_error` = '' WHERE ") +
            kCopied,
        {correctionKind()});
  });
}

void ScanCorrectionTotals(storage::Connection& connection,
                          const std::function<void(const CorrectionTotal&)>& fn) {
  // The total is read as text, the form Decimal::FromString takes. Rows without a corrected id are
  // left out, so the id read below is never NULL.
  auto statement = connection.Prepare(
      "SELECT `id`, `corrected_id`, CAST(`total` AS TEXT) FROM `invoices` WHERE `kind` = ? AND "
      "`deleted_at` IS NULL AND `corrected_id` IS NOT NULL");
  statement->bind(1, correctionKind());
  while (statement->executeStep()) {
    CorrectionTotal row;
    row.ID = static_cast<uint64_t>(statement->getColumn(0).getInt64());
    row.CorrectedID = static_cast<uint64_t>(statement->getColumn(1).getInt64());
    if (!statement->getColumn(2).isNull()) row.Total = statement->getColumn(2).getString();
    fn(row);
  }
}

// The chain starts from `ids` and adds live corrections link by link; UNION drops repeats, so a
// loop ends. The outer test on kind removes ordinary invoices given as a start: for 10, with 11
// correcting 10 and 12 correcting 11, the answer is 11 and 12. A correction given in `ids` is
// itself returned. The values are bound in the order kind, ids, kind.
std::vector<Invoice> CorrectionsOf(storage::Connection& connection, const std::vector<uint64_t>& ids) {
  return storage::Find<Invoice>(
      connection,
      storage::Query(
          "`invoices`.`kind` = ? AND `invoices`.`id` IN (WITH RECURSIVE chain(id) AS ("
          "SELECT value FROM json_each(?) UNION SELECT i.`id` FROM `invoices` i JOIN chain c ON "
          "i.`corrected_id` = c.id WHERE i.`kind` = ? AND i.`deleted_at` IS NULL) SELECT id FROM chain)",
          {correctionKind(), storage::IdList(ids), correctionKind()}, "`invoices`.`id`"));
}

}  // namespace quorvex::models
