/*
 * Runs the SQL for reading invoices and their lines and for small targeted updates to them. A list
 * read goes through ListInvoices, which takes its column set from ListedColumns, scans the rows
 * and then adds the effective totals in one further step. A KSeF filter works in two stages:
 * NarrowToKsef trims the statement where it can, and MatchesKsef decides on each row read.
 * Statements prepared by hand spell out their own `deleted_at` condition where they want one. The
 * functions that take `tx` open no transaction themselves.
 */
#include "apps/quorvex/models/invoice_queries.h"

#include <algorithm>
#include <map>
#include <set>

#include "apps/quorvex/models/correction.h"
#include "apps/quorvex/models/offline_deadline.h"
#include "platform/storage/list_query.h"
#include "platform/storage/query.h"

namespace quorvex::models {

std::vector<int64_t> InvoiceYears(storage::Connection& connection) {
  std::vector<int64_t> years;
  // strftime gives NULL for a missing or unreadable date, so the WHERE drops both; the cast turns
  // '2026' into 2026. There is no ORDER BY, so a caller that needs sorted years must sort them.
  auto statement = connection.Prepare(
      "SELECT DISTINCT CAST(strftime('%Y', `invoice_date`) AS INTEGER) FROM `invoices` "
      "WHERE strftime('%Y', `invoice_date`) IS NOT NULL");
  while (statement->executeStep()) years.push_back(statement->getColumn(0).getInt64());
  return years;
}

// Starts from the thirteen columns every list needs and adds what each key asks for: "paid_date"
// adds one column, "kind" adds none. A single key that matches neither the map nor a field's JSON
// name discards the whole selection, because the empty result means every column.
std::vector<std::string> ListedColumns(std::span<const std::string> keys) {
  if (keys.empty()) return {};
  // What every list reads: the payment state and the sums owed (kind, payment form, totals, paid,
  // dates and term, currency), the KSeF state and filters (an offline invoice's deadline among them),
  // and the corrections' places.
  std::vector<std::string> columns = {
      "id",           "kind",      "corrected_id",     "total",    "paid_amount", "payment_type",
      "invoice_date", "sell_date", "due_payment_days", "currency", "issued_at",   "ksef_state",
      "ksef_deadline"};
  // The state's keys that come from what every list reads, or from one column of their own.
  static const std::map<std::string, std::string, std::less<>> stateKeys = {
      {"payment_state", ""},
      {"days_overdue", ""},
      {"due_date", ""},
      {"issued_at", ""},
      {"ksef_state", ""},
      {"kind", ""},
      {"effective_total", ""},
      {"paid_amount", ""},
      {"paid_date", "paid_date"},
      {"ksef_deadline", ""},
      {"ksef_offline_mode", "ksef_offline_mode"}};
  for (const std::string& key : keys) {
    if (auto state = stateKeys.find(key); state != stateKeys.end()) {
      // An empty value means the base set already covers the key.
      if (!state->second.empty()) columns.push_back(state->second);
      continue;
    }
    std::string column;
    storage::ForEachField<Invoice>([&](const auto& field) {
      // Fields with an empty JSON name are skipped, so an empty key cannot pick one of them.
      if (!field.info.json.empty() && field.info.json == key) column = std::string(field.info.column);
    });
    if (column.empty()) return {};  // another state key, or the lines: every column
    columns.push_back(std::move(column));
  }
  return columns;
}

std::vector<Invoice> ListInvoices(storage::Connection& connection, const storage::Query& query,
                                  bool withLines, std::span<const std::string> keys) {
  // With lines, `keys` plays no part and the query runs with the columns it came with.
  if (withLines) return storage::Find<Invoice>(connection, query);
  std::vector<Invoice> invoices;
  storage::Query narrowed = query;
  narrowed.columns = ListedColumns(keys);
  storage::Scan<Invoice>(connection, narrowed,
                         [&](Invoice&& invoice) { invoices.push_back(std::move(invoice)); });
  // Called once for the whole list after the scan, not per row, so the number of queries does not
  // grow with the list.
  NoteEffectiveTotals(connection, invoices);
  return invoices;
}

// The match is exact and case-sensitive. "sending" and "offline" give nothing: they are states
// without a filter of their own, and Queued covers both.
std::optional<KsefFilter> ParseKsefFilter(std::string_view text) {
  if (text == "draft") return KsefFilter::Draft;
  if (text == "unsent") return KsefFilter::Unsent;
  // The filters of states take the states' own names.
  if (text == KsefStateText(KsefState::Queued)) return KsefFilter::Queued;
  if (text == KsefStateText(KsefState::Sent)) return KsefFilter::Sent;
  if (text == KsefStateText(KsefState::Rejected)) return KsefFilter::Rejected;
  if (text == "due") return KsefFilter::Due;
  return std::nullopt;
}

// The filters overlap, so an invoice can match more than one: a rejected invoice with no issue
// moment is both Draft and Rejected, and an offline one whose deadline is due is both Queued and
// Due.
bool MatchesKsef(const Invoice& invoice, KsefFilter filter, const CustomDate& today) {
  const KsefState state = invoice.KsefState;
  switch (filter) {
    case KsefFilter::Draft:
      return !invoice.IssuedAt.has_value();
    case KsefFilter::Unsent:
      return invoice.IssuedAt.has_value() && state == KsefState::None;
    case KsefFilter::Queued:
      return IsOnItsWay(state);
    case KsefFilter::Sent:
      return state == KsefState::Sent;
    case KsefFilter::Rejected:
      return state == KsefState::Rejected;
    case KsefFilter::Due:
      // The state is tested first, so a deadline still stored on an invoice that is no longer
      // Offline does not count.
      return state == KsefState::Offline && DeadlineIsDue(invoice.KsefDeadline, today);
  }
  return false;
}

void NarrowToKsef(storage::Query& query, KsefFilter filter) {
  if (filter != KsefFilter::Due) return;
  // COALESCE makes a NULL deadline and an empty one fail the condition alike.
  const std::string condition = "COALESCE(`invoices`.`ksef_deadline`, '') <> ''";
  // The parentheses keep an OR in the caller's condition together; without them "a OR b" would
  // become a OR (b AND deadline). The added text has no placeholder, so the values already bound
  // keep their positions.
  query.where = query.where.empty() ? condition : "(" + query.where + ") AND " + condition;
}

std::vector<InvoiceItem> LiveInvoiceLines(storage::Connection& connection, uint64_t invoiceId) {
  return storage::Find<InvoiceItem>(
      connection, storage::Query("`invoice_items`.`invoice_id` = ?", {static_cast<int64_t>(invoiceId)},
                                 "`invoice_items`.`id`"));
}

std::vector<size_t> ForeignLinePositions(storage::Connection& connection, uint64_t invoiceId,
                                         const std::vector<InvoiceItem>& items) {
  const bool namesIds =
      std::any_of(items.begin(), items.end(), [](const InvoiceItem& i) { return i.ID != 0; });
  // When all lines are new there is nothing to compare, and the query is saved.
  if (!namesIds) return {};
  std::set<uint64_t> own;
  // For an invoice without an id `own` stays empty, so every line that names an id is foreign.
  if (invoiceId != 0) {
    for (const InvoiceItem& line : LiveInvoiceLines(connection, invoiceId)) own.insert(line.ID);
  }
  std::vector<size_t> foreign;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].ID != 0 && own.count(items[i].ID) == 0) foreign.push_back(i);
  }
  return foreign;
}

std::vector<NumberUse> OtherUsesOfNumber(storage::Connection& connection, uint64_t invoiceId,
                                         const std::string& number) {
  // SQLite's one-argument trim removes spaces only, so the set adds tab, line feed, vertical tab,
  // form feed and carriage return, on both sides of the comparison. Leaving out the invoice's own
  // id keeps it from being reported as a clash with itself.
  auto statement = connection.Prepare(
      "SELECT `id`, coalesce(`me_nip`, ''), coalesce(CAST(strftime('%Y', `invoice_date`) AS INTEGER), 0) "
      "FROM `invoices` WHERE `deleted_at` IS NULL AND `id` <> ? AND "
      "trim(`invoice_number`, ' ' || char(9, 10, 11, 12, 13)) = trim(?, ' ' || char(9, 10, 11, 12, 13)) "
      "ORDER BY `id`");
  statement->bind(1, static_cast<int64_t>(invoiceId));
  statement->bind(2, number);
  std::vector<NumberUse> uses;
  while (statement->executeStep()) {
    uses.push_back({static_cast<uint64_t>(statement->getColumn(0).getInt64()),
                    statement->getColumn(1).getString(), statement->getColumn(2).getInt64()});
  }
  return uses;
}

bool NumberTakenInYear(storage::Connection& connection, uint64_t invoiceId, const std::string& number,
                       int year) {
  // The year is bound as text because strftime returns text; SQLite would never find an integer
  // 2026 equal to '2026' here.
  const storage::Query sameNumber(
      "`invoices`.`id` <> ? AND trim(`invoices`.`invoice_number`, ' ' || char(9, 10, 11, 12, 13)) = ? AND "
      "strftime('%Y', `invoices`.`invoice_date`) = ?",
      {static_cast<int64_t>(invoiceId), number, std::to_string(year)});
  try {
    storage::First<Invoice>(connection, sameNumber);
    return true;
  } catch (const storage::RecordNotFound&) {
    return false;
  }
}

void RemoveInvoiceLines(storage::Connection& connection, const std::vector<uint64_t>& lineIds) {
  // The ids travel as one bound value that json_each unpacks, so the statement stays the same
  // however many there are.
  storage::DeleteWhere<InvoiceItem>(
      connection,
      storage::Query("`invoice_items`.`id` IN (SELECT value FROM json_each(?))", {storage::IdList(lineIds)}));
}

// Removed invoices are looked up too. With no row, the && stops before the column is read and the
// answer is false.
bool IsIssued(storage::Connection& connection, uint64_t id) {
  auto statement = connection.Prepare("SELECT `issued_at` IS NOT NULL FROM `invoices` WHERE `id` = ?");
  statement->bind(1, static_cast<int64_t>(id));
  return statement->executeStep() && statement->getColumn(0).getInt() != 0;
}

// Overwrites a moment already stored; IssueInvoice calls it only after seeing that there is none.
void MarkIssued(storage::Connection& tx, uint64_t id) {
  tx.Exec("UPDATE `invoices` SET `issued_at` = ? WHERE `id` = ?",
          {storage::FormatTimestamp(storage::Now()), static_cast<int64_t>(id)});
}

void SetPaid(storage::Connection& tx, uint64_t id, const money::Decimal& paid, const CustomDate& date) {
  // The amount is bound as decimal text, which avoids a detour through a double. An id without a
  // row changes nothing and is not reported.
  tx.Exec("UPDATE `invoices` SET `paid_amount` = ?, `paid_date` = ?, `updated_at` = ? WHERE `id` = ?",
          {paid.String(), date.Text(), storage::FormatTimestamp(storage::Now()), static_cast<int64_t>(id)});
}

void RemoveLinesOf(storage::Connection& tx, uint64_t id) {
  storage::DeleteWhere<InvoiceItem>(tx, {"invoice_id = ? ", {static_cast<int64_t>(id)}});
}

// The order is by line id across all the invoices, so lines of different invoices may alternate;
// `fn` has to sort them by invoice itself. It receives each line as an rvalue and may move from
// it.
void ScanLinesOf(storage::Connection& connection, const std::vector<uint64_t>& ids,
                 const std::function<void(InvoiceItem&&)>& fn) {
  storage::Scan<InvoiceItem>(
      connection,
      {"invoice_id IN (SELECT value FROM json_each(?))", {storage::IdList(ids)}, "`invoice_items`.`id`"}, fn);
}

std::optional<std::string> LiveInvoiceNumber(storage::Connection& connection, uint64_t id) {
  // A live invoice whose number is NULL gives an empty string, which keeps it distinct from
  // nullopt for no live invoice.
  auto statement = connection.Prepare(
      "SELECT coalesce(`invoice_number`, '') FROM `invoices` WHERE `id` = ? AND `deleted_at` IS NULL");
  statement->bind(1, static_cast<int64_t>(id));
  if (!statement->executeStep()) return std::nullopt;
  return statement->getColumn(0).getString();
}

void LinkMadeInvoice(storage::Connection& tx, uint64_t proformaId, uint64_t invoiceId) {
  // The invoice id is bound first and the proforma id last, the reverse of the parameters. Both
  // are uint64_t, so the compiler would not notice a swap.
  tx.Exec("UPDATE `invoices` SET `made_invoice_id` = ?, `updated_at` = ? WHERE `id` = ?",
          {static_cast<int64_t>(invoiceId), storage::FormatTimestamp(storage::Now()),
           static_cast<int64_t>(proformaId)});
}

Invoice LastInvoice(storage::Database& db) {
  return storage::First<Invoice>(db, storage::Query("", {}, storage::OrderBy<Invoice>("created_at desc")));
}

std::vector<std::string> NumbersInPeriod(storage::Connection& connection, const std::string& period) {
  // Compares as many leading characters of the date as the period has: 4 for "2026", 7 for
  // "2026-03". An empty period matches every invoice that has a date.
  auto statement =
      connection.Prepare("SELECT `invoice_number` FROM `invoices` WHERE substr(`invoice_date`, 1, ?) = ?");
  statement->bind(1, static_cast<int>(period.size()));
  statement->bind(2, period);
  std::vector<std::string> numbers;
  while (statement->executeStep()) {
    if (!statement->getColumn(0).isNull()) numbers.push_back(statement->getColumn(0).getString());
  }
  return numbers;
}

}  // namespace quorvex::models
