// The statements of received invoices (models/received_invoice.h).
#include <SQLiteCpp/Statement.h>

#include "apps/quorvex/models/received_invoice.h"
#include "platform/storage/database.h"
#include "platform/storage/query.h"

namespace quorvex::models {

namespace {

// `where` is a fixed condition with one placeholder, and `value` is passed separately as its
// parameter. Should several rows match, the lowest id wins, so repeated calls agree.
std::optional<ReceivedInvoice> first(storage::Connection& connection, const char* where,
                                     const std::string& value) {
  std::vector<ReceivedInvoice> found =
      storage::Find<ReceivedInvoice>(connection, storage::Query(where, {value}, "`id`", 1));
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

}  // namespace

std::optional<ReceivedInvoice> FindReceivedByKsefNumber(storage::Connection& connection,
                                                        const std::string& ksefNumber) {
  return first(connection, "`ksef_number` = ?", ksefNumber);
}

std::optional<ReceivedInvoice> FindReceivedBySha256(storage::Connection& connection,
                                                    const std::string& sha256) {
  return first(connection, "`sha256` = ?", sha256);
}

// The source becomes "ksef" together with the number, so a document first kept from a file no
// longer counts as a file.
void SetReceivedKsefNumber(storage::Connection& tx, uint64_t id, const std::string& ksefNumber) {
  tx.Exec("UPDATE `received_invoices` SET `ksef_number` = ?, `source` = ?, `updated_at` = ? WHERE `id` = ?",
          {ksefNumber, std::string(kFromKsef), storage::FormatTimestamp(storage::Now()),
           static_cast<int64_t>(id)});
}

// Touches only the user's columns and the update time, never the document's own fields. All four
// are written each time, so the caller must pass a fully loaded record, not just the changed
// values.
void WriteReceivedUserFields(storage::Connection& tx, const ReceivedInvoice& r) {
  tx.Exec(
      "UPDATE `received_invoices` SET `paid_amount` = ?, `paid_date` = ?, `booked` = ?, `note` = ?, "
      "`updated_at` = ? WHERE `id` = ?",
      {r.PaidAmount.String(),
       r.PaidDate.IsSet() ? storage::Value(r.PaidDate.Text()) : storage::Value(nullptr),
       static_cast<int64_t>(r.Booked ? 1 : 0), r.Note, storage::FormatTimestamp(storage::Now()),
       static_cast<int64_t>(r.ID)});
}

std::vector<ReceivedInvoice> ReceivedInYear(storage::Connection& connection, std::optional<int> year) {
  // The first term is 0 for a missing date and 1 otherwise, which puts undated rows on top; among
  // equal dates the row kept last comes first.
  const char* order = "`issue_date` IS NOT NULL, `issue_date` DESC, `id` DESC";
  if (!year) return storage::Find<ReceivedInvoice>(connection, storage::Query("", {}, order));
  // The year is compared as text with the first four characters: "2024-05-01" is found for 2024.
  return storage::Find<ReceivedInvoice>(
      connection, storage::Query("`issue_date` IS NULL OR substr(`issue_date`, 1, 4) = ?",
                                 {std::to_string(*year)}, order));
}

std::optional<uint64_t> MatchingSale(storage::Connection& connection, const std::string& ksefNumber,
                                     const std::string& invoiceNumber) {
  // The comparison in ORDER BY gives 1 for a row with the KSeF number and 0 for one matched only
  // by invoice number, so the KSeF match wins even with a higher id. Equal matches go to the
  // lowest id. Blank invoice numbers are excluded, or they would match each other.
  auto statement = connection.Prepare(
      "SELECT `id` FROM `invoices` WHERE `deleted_at` IS NULL AND (`ksef_number` = ? OR "
      "(`issued_at` IS NOT NULL AND `invoice_number` = ? AND `invoice_number` <> '')) "
      "ORDER BY `ksef_number` = ? DESC, `id` LIMIT 1");
  statement->bind(1, ksefNumber);
  statement->bind(2, invoiceNumber);
  // The KSeF number is bound a second time for the ordering.
  statement->bind(3, ksefNumber);
  if (!statement->executeStep()) return std::nullopt;
  return static_cast<uint64_t>(statement->getColumn(0).getInt64());
}

}  // namespace quorvex::models
