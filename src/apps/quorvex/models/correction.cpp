/*
 * Builds, measures and stores corrections of issued invoices, and fits them back into lists of
 * invoices. CreateCorrection copies the corrected invoice, lays the request's changes over the
 * copy and lets CorrectionFiguresOf turn the two states into the differences stored as totals.
 * Failures gather in one report, and a report that is not empty ends the write before the insert.
 * NoteEffectiveTotals and GroupCorrections work on lists already loaded and follow the link from a
 * correction to what it corrects, which may itself be a correction.
 */
#include "apps/quorvex/models/correction.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "apps/quorvex/models/currency.h"
#include "apps/quorvex/models/invoice_totals.h"
#include "apps/quorvex/models/numbering.h"
#include "apps/quorvex/models/payments.h"
#include "platform/storage/query.h"
#include "platform/storage/record_json.h"
#include "platform/validation/texts.h"
#include "utils/text/utf8.h"

namespace quorvex::models {

namespace {

using money::Decimal;

// The request keys a correction takes over: the lines and the buyer's data.
constexpr std::string_view kChangeableKeys[] = {"items",     "c_natural_person", "c_name",      "c_postcode",
                                                "c_town",    "c_address_1",      "c_address_2", "c_country",
                                                "c_nip",     "c_phone",          "c_email",     "c_bank",
                                                "c_account", "c_customer_number"};

// Quantity and rate are compared through QuantityOf and EffectiveRate, not as raw fields. A price
// that is set differs from one that is not, even when it is zero. ID and CorrectedLine are left
// out, since a replacing line differs there by design.
bool sameLine(const InvoiceItem& a, const InvoiceItem& b) {
  return a.ProductName == b.ProductName && a.Unit == b.Unit && QuantityOf(a) == QuantityOf(b) &&
         a.Price.IsSet() == b.Price.IsSet() && (!a.Price.IsSet() || a.Price == b.Price) && a.Zw == b.Zw &&
         EffectiveRate(a) == EffectiveRate(b);
}

// Covers the same buyer's data as kChangeableKeys. A buyer key added there needs its field here
// too, or a correction changing nothing else would be refused as "no_change".
bool sameBuyer(const Invoice& a, const Invoice& b) {
  return a.CNaturalPerson == b.CNaturalPerson && a.CName == b.CName && a.CPostcode == b.CPostcode &&
         a.CTown == b.CTown && a.CAddress1 == b.CAddress1 && a.CAddress2 == b.CAddress2 &&
         a.CCountry == b.CCountry && a.CNip == b.CNip && a.CPhone == b.CPhone && a.CEmail == b.CEmail &&
         a.CBank == b.CBank && a.CAccount == b.CAccount && a.CNumber == b.CNumber;
}

// The characters of valid UTF-8 text.
std::size_t codePoints(std::string_view text) {
  std::size_t count = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted: "zł" is three bytes but
  // two characters.
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Reports every failing field at once instead of stopping at the first, with at most one failure
// per field.
void checkRequest(const Invoice& corrected, const CorrectionRequest& request, const CustomDate& date,
                  std::vector<ErrorResponse>& report) {
  if (!corrected.IssuedAt) report.push_back({"Correction.Invoice", "issued", ""});
  const std::string reason = trimmed(request.Reason);
  // The order matters: codePoints counts correctly only on valid UTF-8, so the length is tested
  // last. The limit applies to the reason without its outer blanks, which is also how it is
  // stored.
  if (reason.empty()) {
    report.push_back({"Correction.Reason", "required", ""});
  } else if (!validation::PrintableText(reason, false) || !utf8::IsValid(reason)) {
    report.push_back({"Correction.Reason", "printable", ""});
  } else if (codePoints(reason) > kMaxCorrectionReason) {
    report.push_back({"Correction.Reason", "max", std::to_string(kMaxCorrectionReason)});
  }
  if (!request.Type) {
    report.push_back({"Correction.CorrectionType", "required", ""});
  } else if (*request.Type < 1 || *request.Type > 3) {
    report.push_back({"Correction.CorrectionType", "oneof", "1 2 3"});
  }
  // Text() gives zero-padded year-month-day, so comparing strings compares dates. The same day
  // passes; a date that is present in the request but not set reads as "" and fails here.
  if (corrected.InvoiceDate.IsSet() && date.Text() < corrected.InvoiceDate.Text()) {
    report.push_back({"Correction.InvoiceDate", "min", corrected.InvoiceDate.Text()});
  }
}

// Takes over the request's lines and buyer's data; reports what does not read.
void applyChanges(const Invoice& corrected, const nlohmann::json& changes, Invoice& after,
                  std::vector<ErrorResponse>& report) {
  // Only the listed keys reach from_json, so a request cannot set the number, the dates, the
  // totals or the KSeF fields of the correction.
  nlohmann::json patch = nlohmann::json::object();
  for (std::string_view key : kChangeableKeys) {
    auto it = changes.find(key);
    if (it != changes.end()) patch[std::string(key)] = *it;
  }
  if (patch.contains("items")) {
    // The request's lines are the whole state after the correction. The copied lines go first, so
    // a line the request leaves out counts as removed.
    after.Items.clear();
  } else {
    // The lines stay: each one replaces itself.
    for (InvoiceItem& line : after.Items) line.CorrectedLine = line.ID;
  }
  try {
    from_json(patch, after);
  } catch (const storage::JsonError& e) {
    // An error that names no field is reported on "Invoice" itself, and one without a kind as
    // "type". The line checks below are then skipped, because the lines may be only partly read.
    report.push_back(
        {"Invoice" + (e.Field().empty() ? "" : "." + e.Field()), e.Kind().empty() ? "type" : e.Kind(), ""});
    return;
  }
  std::set<uint64_t> before, named;
  for (const InvoiceItem& line : corrected.Items) before.insert(line.ID);
  for (std::size_t i = 0; i < after.Items.size(); ++i) {
    InvoiceItem& line = after.Items[i];
    // A correction's lines are new lines: an id may only repeat the line it replaces ("corrected_line",
    // checked below), as a line read from the corrected invoice and sent back does.
    if (line.ID != 0 && patch.contains("items") && line.ID != line.CorrectedLine) {
      report.push_back({"Invoice.Items[" + std::to_string(i) + "].ID", "own_line", ""});
    }
    // Cleared only after the check above has compared it with CorrectedLine. Lines kept from the
    // corrected invoice lose their ids here too; CorrectedLine alone still ties them to the old
    // line.
    line.ID = 0;
    line.InvoiceID = 0;
    if (!line.VatRate) line.VatRate = 0.0;
    // Zero marks an added line, which replaces nothing.
    if (line.CorrectedLine == 0) continue;
    const std::string field = "Invoice.Items[" + std::to_string(i) + "].CorrectedLine";
    if (before.count(line.CorrectedLine) == 0) {
      report.push_back({field, "own_line", ""});
    } else if (!named.insert(line.CorrectedLine).second) {
      report.push_back({field, "unique", ""});
    }
  }
}

// The failures of what the correction itself gives: its lines and the buyer's fields of the request.
// The rest is the corrected invoice's, as it was issued (perhaps under the checks of an earlier
// version), which a correction cannot change.
std::vector<ErrorResponse> ownFailures(std::vector<ErrorResponse> failures, const nlohmann::json& changes) {
  // These three count as the correction's own whatever the request holds, because CreateCorrection
  // sets the number and date itself and rebuilds the lines.
  std::set<std::string> own = {"Invoice.Items", "Invoice.InvoiceNumber", "Invoice.InvoiceDate"};
  storage::ForEachField<Invoice>([&](const auto& field) {
    if (!field.info.json.empty() && changes.contains(std::string(field.info.json))) {
      own.insert("Invoice." + std::string(field.info.name));
    }
  });
  std::vector<ErrorResponse> kept;
  for (ErrorResponse& failure : failures) {
    const std::string& path = failure.Field;
    // The search starts after "Invoice.", so that its dot does not end the name:
    // "Invoice.Items[0].Unit" becomes "Invoice.Items", while "Invoice.CName" has no further
    // separator and stays whole.
    const std::string head = path.substr(0, path.find_first_of(".[", std::string_view("Invoice.").size()));
    if (own.count(head)) kept.push_back(std::move(failure));
  }
  return kept;
}

}  // namespace

bool IsCorrection(const Invoice& invoice) { return invoice.Kind == InvoiceKind::Correction; }

InvoiceFigures StateFiguresOf(const Invoice& invoice) {
  if (!IsCorrection(invoice)) return FiguresOf(invoice);
  Invoice lines = invoice;
  // Unset totals leave FiguresOf only the lines to work from. The change is made on a copy, so the
  // caller's invoice keeps its stored differences.
  lines.Subtotal = lines.VAT = lines.Total = Decimal();
  return FiguresOf(lines);
}

CorrectionFigures CorrectionFiguresOf(const Invoice& corrected, const Invoice& correction) {
  CorrectionFigures out;
  out.Before = StateFiguresOf(corrected);
  out.After = StateFiguresOf(correction);
  // With sign 1 the result is after − before, a missing group counting as zero; with sign -1 the
  // group passed is one that disappeared, and it is negated. A group going from net 100 and VAT 23
  // to 80 and 18.40 gives -20 and -4.60; a dropped group of 50 and 4 gives -50 and -4.
  auto addDifference = [&](const RateGroup& after, const RateGroup* before, int sign) {
    RateGroup d{after.Rate, after.Exempt};
    d.Net = sign > 0 ? after.Net - (before ? before->Net : Decimal::Zero()) : -after.Net;
    d.Vat = sign > 0 ? after.Vat - (before ? before->Vat : Decimal::Zero()) : -after.Vat;
    if (!d.Net.IsZero() || !d.Vat.IsZero()) out.Differences.push_back(d);
  };
  auto find = [](const std::vector<RateGroup>& groups, const RateGroup& g) -> const RateGroup* {
    for (const RateGroup& other : groups) {
      if (other.Rate == g.Rate && other.Exempt == g.Exempt) return &other;
    }
    return nullptr;
  };
  for (const RateGroup& g : out.After.Groups) addDifference(g, find(out.Before.Groups, g), 1);
  for (const RateGroup& g : out.Before.Groups) {
    if (!find(out.After.Groups, g)) addDifference(g, nullptr, -1);
  }
  // The totals are summed from the differences, so they agree with the groups to the grosz. The
  // two groups of the example above give -70 net, -8.60 VAT and -78.60 in total.
  for (const RateGroup& d : out.Differences) {
    out.Subtotal += d.Net;
    out.VAT += d.Vat;
  }
  out.Total = out.Subtotal + out.VAT;

  // Positions of the correction's lines that replace a line from before. Those left out of it are
  // the added lines, listed last.
  std::set<std::size_t> placed;
  for (std::size_t i = 0; i < corrected.Items.size(); ++i) {
    const InvoiceItem& was = corrected.Items[i];
    std::optional<std::size_t> is;
    for (std::size_t j = 0; j < correction.Items.size() && !is; ++j) {
      // The test for zero keeps an added line, whose CorrectedLine is 0, from matching a line that
      // has no id.
      if (correction.Items[j].CorrectedLine == was.ID && was.ID != 0) is = j;
    }
    // Marked before the comparison below, so that an unchanged line, which gives no rows, is not
    // listed as added by the last loop.
    if (is) placed.insert(*is);
    if (is && sameLine(was, correction.Items[*is])) continue;
    out.Rows.push_back({was, out.Before.LineNets[i], true});
    if (is) {
      out.Rows.push_back({correction.Items[*is], out.After.LineNets[*is], false});
    } else {
      InvoiceItem removed = was;
      removed.Quantity = 0;
      out.Rows.push_back({removed, Decimal::Zero(), false});
    }
  }
  for (std::size_t j = 0; j < correction.Items.size(); ++j) {
    if (!placed.count(j)) out.Rows.push_back({correction.Items[j], out.After.LineNets[j], false});
  }
  out.BuyerChanged = !sameBuyer(corrected, correction);
  return out;
}

Invoice CorrectedInvoice(storage::Connection& connection, const Invoice& correction) {
  return storage::FindByID<Invoice>(connection, correction.CorrectedID);
}

// Reading the corrected invoice, taking the number, inserting and keeping the document all happen
// inside one db.Write. The report must come in empty, since an entry already in it refuses the
// correction.
std::optional<Invoice> CreateCorrection(storage::Database& db, uint64_t correctedId,
                                        const CorrectionRequest& request, std::vector<ErrorResponse>& report,
                                        const IssuedDocumentKeeper& keep) {
  return db.Write([&](storage::Connection& tx) -> std::optional<Invoice> {
    const Invoice corrected = storage::FindByID<Invoice>(tx, correctedId);
    const CustomDate date = request.InvoiceDate.value_or(Today());
    checkRequest(corrected, request, date, report);

    Invoice after = corrected;
    // A default invoice supplies the starting timestamps and payment fields, so the correction
    // does not inherit what was paid on the corrected invoice.
    const Invoice fresh;
    after.ID = 0;
    after.CreatedAt = fresh.CreatedAt;
    after.UpdatedAt = fresh.UpdatedAt;
    after.PaidAmount = fresh.PaidAmount;
    after.PaidDate = fresh.PaidDate;
    // A correction is a document of its own in KSeF: it starts unsent, whatever became of the invoice
    // it corrects.
    after.KsefState = KsefState::None;
    after.KsefNumber.clear();
    after.KsefSentAt.reset();
    after.KsefError.clear();
    after.Kind = InvoiceKind::Correction;
    after.CorrectedID = corrected.ID;
    after.CorrectionReason = trimmed(request.Reason);
    // The 0 is never stored: checkRequest has already reported a missing type, and the report
    // stops the write below.
    after.CorrectionType = request.Type.value_or(0);
    after.CorrectedNumber = corrected.InvoiceNumber;
    after.CorrectedDate = corrected.InvoiceDate;
    after.InvoiceDate = date;
    applyChanges(corrected, request.Changes, after, report);
    after.InvoiceNumber = NextNumber(tx, CorrectionNumberingPattern(tx), date);
    // Validation waits for a request that read without failures. It also replaces the report, so
    // earlier entries would be lost if they did not end the work here.
    if (!report.empty()) return std::nullopt;
    report = ownFailures(ValidateStruct(after, &tx), request.Changes);
    if (!report.empty()) return std::nullopt;

    // Kind must already be Correction here: `after` still carries the corrected invoice's totals,
    // and StateFiguresOf ignores them only for a correction.
    const CorrectionFigures figures = CorrectionFiguresOf(corrected, after);
    if (!figures.Changed()) {
      report.push_back({"Correction", "no_change", ""});
      return std::nullopt;
    }
    after.Subtotal = figures.Subtotal;
    after.VAT = figures.VAT;
    after.Total = figures.Total;
    // A correction of an invoice in a foreign currency converts its VAT differences at the corrected
    // invoice's rate, which it keeps.
    after.VatPln = VatPlnOf(figures.Differences, after);
    after.IssuedAt = storage::Now();
    storage::Insert(tx, after);
    // Has to follow the insert, because `after` has no id before it. The record is then read back,
    // so the caller gets it as stored.
    if (keep) keep(tx, after.ID);
    return storage::FindByID<Invoice>(tx, after.ID);
  });
}

void NoteEffectiveTotals(storage::Connection& connection, std::vector<Invoice>& invoices) {
  // Also true for an empty list, so neither case costs a query.
  if (std::all_of(invoices.begin(), invoices.end(), [](const Invoice& i) { return IsCorrection(i); })) return;
  // Every live correction in one pass over the table: what it corrects and its total. The chains are
  // then followed in memory; following them in SQL looked the corrected id up by a scan of the whole
  // table for each link, which grew with the square of a year's invoices.
  struct Link {
    uint64_t id = 0;
    Decimal total = Decimal::Zero();
    bool readable = true;  // a total that does not read changes nothing
  };
  std::unordered_map<uint64_t, std::vector<Link>> corrections;  // corrected id → its corrections
  ScanCorrectionTotals(connection, [&](const CorrectionTotal& row) {
    Link link;
    link.id = row.ID;
    try {
      if (row.Total) link.total = Decimal::FromString(*row.Total);
    } catch (const std::exception&) {
      // Only this amount is left out; the link stays, so corrections further down the chain still
      // count.
      link.readable = false;
    }
    corrections[row.CorrectedID].push_back(std::move(link));
  });
  if (corrections.empty()) return;
  for (Invoice& invoice : invoices) {
    if (IsCorrection(invoice)) continue;
    // Walks the chain from the invoice outwards. If invoice 10 totals 123.00, correction 11 of it
    // -23.00 and correction 12 of 11 is 5.00, the sum is -18.00 and the effective total 105.00.
    std::vector<uint64_t> pending{invoice.ID};
    std::set<uint64_t> seen{invoice.ID};  // a chain that loops is followed once round
    // Stays empty when no correction with a readable total is found, and EffectiveTotal is then
    // not touched. A sum of zero still sets it.
    std::optional<Decimal> sum;
    while (!pending.empty()) {
      const uint64_t id = pending.back();
      pending.pop_back();
      const auto found = corrections.find(id);
      if (found == corrections.end()) continue;
      for (const Link& link : found->second) {
        if (!seen.insert(link.id).second) continue;
        pending.push_back(link.id);
        if (link.readable) sum = sum ? *sum + link.total : link.total;
      }
    }
    if (sum) invoice.EffectiveTotal = (invoice.Total.IsSet() ? invoice.Total : Decimal::Zero()) + *sum;
  }
}

// Splits the list into corrections whose starting invoice is listed and the rest, then rebuilds it
// from the two. The maps are filled in passes of their own, before any invoice is moved out.
void GroupCorrections(std::vector<Invoice>& invoices) {
  std::map<uint64_t, uint64_t> parent;  // correction → what it corrects
  for (const Invoice& invoice : invoices) {
    if (IsCorrection(invoice)) parent[invoice.ID] = invoice.CorrectedID;
  }
  if (parent.empty()) return;
  auto rootOf = [&](uint64_t id) {
    // Knows only links within the list: if 12 corrects 11 and 11 is not listed, the root is 11,
    // and 12 keeps its place among the rest. The step limit ends a loop of corrections naming each
    // other; the id it stops at is no ordinary invoice, so these stay in the rest too.
    for (std::size_t steps = 0; parent.count(id) && steps <= parent.size(); ++steps) id = parent[id];
    return id;
  };
  std::set<uint64_t> listed;
  for (const Invoice& invoice : invoices) {
    if (!IsCorrection(invoice)) listed.insert(invoice.ID);
  }
  std::map<uint64_t, std::vector<Invoice>> under;
  std::vector<Invoice> rest;
  for (Invoice& invoice : invoices) {
    const uint64_t root = IsCorrection(invoice) ? rootOf(invoice.ID) : 0;
    if (root != 0 && listed.count(root)) {
      under[root].push_back(std::move(invoice));
    } else {
      rest.push_back(std::move(invoice));
    }
  }
  invoices.clear();
  for (Invoice& invoice : rest) {
    // Id and kind are read before the move, after which the invoice's contents can no longer be
    // relied on.
    const uint64_t id = invoice.ID;
    const bool correction = IsCorrection(invoice);
    invoices.push_back(std::move(invoice));
    if (correction) continue;
    auto it = under.find(id);
    if (it == under.end()) continue;
    std::sort(it->second.begin(), it->second.end(),
              [](const Invoice& a, const Invoice& b) { return a.ID < b.ID; });
    for (Invoice& kor : it->second) invoices.push_back(std::move(kor));
  }
}

}  // namespace quorvex::models
