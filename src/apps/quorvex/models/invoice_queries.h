#pragma once
// Queries about invoices that the invoice endpoints need beyond the generic reads.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/quorvex/models/invoice.h"
#include "platform/storage/database.h"
#include "platform/storage/query.h"

namespace quorvex::models {

// The distinct four-digit years of invoice_date over all stored invoices, removed ones included, in
// the database's order; invoices without a date give none.
std::vector<int64_t> InvoiceYears(storage::Connection& connection);

// The live invoices that the list query selects, with their lines or (for a list that shows only
// the invoices' own fields) without them, with the totals after their corrections: three queries at
// most, whatever the number of invoices.
// `keys`, when not empty, are the only JSON keys the list answers: without the lines, only the columns
// they and the list's own work (payment states, the sums owed, the KSeF filter, the corrections'
// places) need are read.
std::vector<Invoice> ListInvoices(storage::Connection& connection, const storage::Query& query,
                                  bool withLines, std::span<const std::string> keys = {});

// The columns that answering `keys` of a list needs; empty (every column) when a key needs more than
// the program can tell apart.
std::vector<std::string> ListedColumns(std::span<const std::string> keys);

// The KSeF filters of the invoice list: "draft" (not issued, a refused one included), "unsent" (issued,
// never sent), "queued" (on its way: queued, sending, or issued offline and waiting), "sent",
// "rejected" (refused by KSeF), "due" (issued offline, not yet in KSeF, its deadline `today` or past).
enum class KsefFilter { Draft, Unsent, Queued, Sent, Rejected, Due };
std::optional<KsefFilter> ParseKsefFilter(std::string_view text);
bool MatchesKsef(const Invoice& invoice, KsefFilter filter, const CustomDate& today);
// Narrows the list's statement to the rows the filter can match, so that a filter of a few invoices
// (those due to KSeF) does not read them all; MatchesKsef still decides each row.
void NarrowToKsef(storage::Query& query, KsefFilter filter);

// The live lines of one invoice, by ascending id.
std::vector<InvoiceItem> LiveInvoiceLines(storage::Connection& connection, uint64_t invoiceId);

// Soft-deletes the lines with these ids.
void RemoveInvoiceLines(storage::Connection& connection, const std::vector<uint64_t>& lineIds);

// The positions (in items) of the lines that name an id which is not a live line of the invoice: a
// line of another invoice or a removed line, which a save must neither move nor bring back. Lines
// without an id (new lines) are never named.
std::vector<size_t> ForeignLinePositions(storage::Connection& connection, uint64_t invoiceId,
                                         const std::vector<InvoiceItem>& items);

// Another live invoice with the same number (blanks around it not counting): its seller's NIP as
// typed and its year of issue (0 without a date).
struct NumberUse {
  uint64_t ID = 0;
  std::string SellerNip;
  int64_t Year = 0;
};
std::vector<NumberUse> OtherUsesOfNumber(storage::Connection& connection, uint64_t invoiceId,
                                         const std::string& number);

// Whether another live invoice than `invoiceId`, dated in `year`, has the number (blanks around the
// numbers not counting).
bool NumberTakenInYear(storage::Connection& connection, uint64_t invoiceId, const std::string& number,
                       int year);

// Whether the stored invoice `id` was issued (false for no such invoice).
bool IsIssued(storage::Connection& connection, uint64_t id);
// Marks the invoice `id` issued now.
void MarkIssued(storage::Connection& tx, uint64_t id);
// Sets what has been paid of the invoice `id` and the date of the last payment.
void SetPaid(storage::Connection& tx, uint64_t id, const money::Decimal& paid, const CustomDate& date);
// Soft-deletes every live line of the invoice `id`.
void RemoveLinesOf(storage::Connection& tx, uint64_t id);
// Calls fn(line) for each live line of the invoices `ids`, by ascending line id: one query for them all.
void ScanLinesOf(storage::Connection& connection, const std::vector<uint64_t>& ids,
                 const std::function<void(InvoiceItem&&)>& fn);
// The number of the live invoice `id`; nothing when there is none (or it was removed).
std::optional<std::string> LiveInvoiceNumber(storage::Connection& connection, uint64_t id);
// Records on the proforma `proformaId` the invoice made from it (models/proforma.h).
void LinkMadeInvoice(storage::Connection& tx, uint64_t proformaId, uint64_t invoiceId);
// The invoice created last; throws storage::RecordNotFound when there is none.
Invoice LastInvoice(storage::Database& db);
// The stored numbers of the invoices (removed ones included) whose date starts with `period`
// ("2026" or "2026-03"); numbers that are NULL are left out.
std::vector<std::string> NumbersInPeriod(storage::Connection& connection, const std::string& period);

}  // namespace quorvex::models
