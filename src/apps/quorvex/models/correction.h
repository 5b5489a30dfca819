#pragma once
// Correction invoices ("faktura korygująca", InvoiceKind::Correction): an issued invoice is never changed; a
// correction of it is an invoice of its own that names the invoice corrected, why, and when it takes
// effect, and holds the lines as they are after the correction. The state before is the corrected
// invoice's lines (which, issued, never change); a correction of a correction starts from the state
// after the previous one. A correction's Subtotal, VAT and Total are the differences after − before,
// exact, rate by rate, so the totals of an invoice and its corrections add up to what is due now.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/invoice_figures.h"
#include "apps/quorvex/models/issuing.h"
#include "apps/quorvex/models/record_rules.h"

namespace quorvex::storage {
class Connection;
class Database;
}  // namespace quorvex::storage

namespace quorvex::models {

inline constexpr std::string_view kDefaultCorrectionNumbering = "KOR/{n}/{YYYY}";
// The longest reason KSeF takes (PrzyczynaKorekty), in characters.
inline constexpr std::size_t kMaxCorrectionReason = 256;

bool IsCorrection(const Invoice& invoice);

// What a correction asks for, as the request gave it.
struct CorrectionRequest {
  std::string Reason;
  std::optional<int64_t> Type;            // 1, 2 or 3
  std::optional<CustomDate> InvoiceDate;  // the correction's date; absent: today
  // "items" (the lines after the correction; absent: the lines stay as they are) and the buyer's
  // fields ("c_name", "c_address_1", ...) that change; any other key is ignored.
  nlohmann::json Changes = nlohmann::json::object();
};

// One row of a correction as documents show it: a line as it was (Before) or as it is.
struct CorrectionRow {
  InvoiceItem Line;
  money::Decimal Net;  // the line's net value, in whole grosze
  bool Before = false;
};

// A correction laid out: the two states, the differences and the rows that changed.
struct CorrectionFigures {
  InvoiceFigures Before, After;
  // after − before per (rate, exemption), in the order of the groups after, then those only before;
  // rates whose net and VAT do not change are left out.
  std::vector<RateGroup> Differences;
  money::Decimal Subtotal = money::Decimal::Zero(), VAT = money::Decimal::Zero(),
                 Total = money::Decimal::Zero();
  // For each line of the state before, in order: nothing when it stays as it was; its "before" row and
  // the row of the line that replaces it (a removed line: the same line with quantity 0). Then the
  // rows of the lines added.
  std::vector<CorrectionRow> Rows;
  bool BuyerChanged = false;  // a buyer's field differs
  bool Changed() const { return BuyerChanged || !Rows.empty(); }
};

// The figures of a state of an invoice: its stored figures (invoice_figures.h) for an ordinary
// invoice, the figures of its lines for a correction (whose stored totals are differences).
InvoiceFigures StateFiguresOf(const Invoice& invoice);

// The correction `correction` of the invoice `corrected` laid out; pure.
CorrectionFigures CorrectionFiguresOf(const Invoice& corrected, const Invoice& correction);

// The invoice a stored correction corrects, with its lines; throws storage::RecordNotFound when it
// is gone.
Invoice CorrectedInvoice(storage::Connection& connection, const Invoice& correction);

// The pattern of correction numbers from the settings, the default when none is set or it is unusable.
std::string CorrectionNumberingPattern(storage::Connection& connection);

// Stores a correction of the live invoice `correctedId`, issued on saving, numbered by the correction
// pattern in the same write. Refuses, with the validation report (and writes nothing): an invoice not
// issued ("Correction.Invoice" issued), a blank or too long reason ("Correction.Reason" required,
// printable, max), a type other than 1, 2, 3 ("Correction.CorrectionType" required, oneof), a date
// before the corrected invoice's ("Correction.InvoiceDate" min), a line naming a line not of the
// state before, or one named twice ("Invoice.Items[i].CorrectedLine" own_line, unique), the
// invoice's own checks, and a correction that changes nothing ("Correction" no_change). Throws
// storage::RecordNotFound when there is no such invoice. The correction's document is kept by `keep`
// in the same write: whatever `keep` throws, and then nothing is written.
std::optional<Invoice> CreateCorrection(storage::Database& db, uint64_t correctedId,
                                        const CorrectionRequest& request, std::vector<ErrorResponse>& report,
                                        const IssuedDocumentKeeper& keep = {});

// Earlier versions stored a correction with the KSeF state of the invoice it corrects (sent with no
// number, or queued with that invoice's error), though the correction itself was never sent. Puts
// each correction that shows a KSeF state but has no submission of its own back to unsent, so that it
// can be sent; a correction with a submission of its own is left as it is. Answers how many changed.
int ForgetCopiedKsefStates(storage::Database& db);

// Sets the EffectiveTotal of each ordinary invoice of the list that has corrections: its Total plus
// the Totals (the differences) of every correction of its chain, one query for the whole list.
void NoteEffectiveTotals(storage::Connection& connection, std::vector<Invoice>& invoices);

// One live correction as the totals after corrections need it: its id, what it corrects, its Total as
// stored (nothing when NULL).
struct CorrectionTotal {
  uint64_t ID = 0;
  uint64_t CorrectedID = 0;
  std::optional<std::string> Total;
};
// Calls fn for every live correction, in one pass over the table.
void ScanCorrectionTotals(storage::Connection& connection,
                          const std::function<void(const CorrectionTotal&)>& fn);

// Puts each correction of the list right after the invoice its chain starts from, when that invoice is
// in the list (the corrections of one invoice in order of id); the rest keeps its order.
void GroupCorrections(std::vector<Invoice>& invoices);

// The corrections of the invoices `ids` and of their corrections, whole chains, in order of id.
std::vector<Invoice> CorrectionsOf(storage::Connection& connection, const std::vector<uint64_t>& ids);

}  // namespace quorvex::models
