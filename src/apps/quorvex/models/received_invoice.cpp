/*
 * Turns a received document into a record, keeps it at most once, applies the user's changes and
 * renders the JSON. ReceivedInvoiceOf hashes and reads the bytes without touching the database;
 * KeepReceived then looks for the same KSeF number or hash and inserts only when neither is found.
 * ChangeReceived and ReceivedJson work on the resulting record, and the SQL itself is left to the
 * statement functions. Search and insert have to share one write, or two callers could both find
 * nothing and both insert.
 */
#include "apps/quorvex/models/received_invoice.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <nlohmann/json.hpp>

#include "apps/quorvex/ksef/received_document.h"
#include "platform/crypto/crypto.h"
#include "platform/storage/database.h"
#include "platform/storage/query.h"

namespace quorvex::models {

using nlohmann::json;

void BindValue(SQLite::Statement& statement, int index, const DocumentBytes& value) {
  statement.bind(index, value.bytes.data(), static_cast<int>(value.bytes.size()));
}

// NULL and a zero-length blob both come out as empty bytes. The length is taken from the column,
// not from a terminator, so documents containing zero bytes keep their full size.
void ReadValue(const SQLite::Column& column, DocumentBytes& value) {
  if (column.isNull()) {
    value.bytes.clear();
    return;
  }
  const void* blob = column.getBlob();
  value.bytes.assign(static_cast<const char*>(blob), static_cast<std::size_t>(column.getBytes()));
}

ReceivedInvoice ReceivedInvoiceOf(std::string xml, std::string ksefNumber, std::string source,
                                  std::string ksefStoredAt) {
  ReceivedInvoice out;
  // The hash covers the raw bytes, so it exists even for a document that cannot be read, and such
  // a document is still recognised when it comes again.
  out.Sha256 = crypto::Base64(crypto::Sha256(xml));
  out.KsefNumber = std::move(ksefNumber);
  out.KsefStoredAt = std::move(ksefStoredAt);
  out.Source = std::move(source);
  try {
    // The reading finishes before the first field is assigned, so an UnreadableDocument leaves all
    // the read fields empty and sets only ReadError.
    const ksef::ReceivedDocument doc = ksef::ReadReceivedDocument(xml);
    out.Schema = doc.Schema;
    out.Kind = doc.Kind;
    out.SellerNip = doc.SellerNip;
    out.SellerName = doc.SellerName;
    out.SellerAddress = doc.SellerAddress;
    out.BuyerNip = doc.BuyerNip;
    out.Number = doc.Number;
    out.IssueDate = doc.IssueDate;
    out.SaleDate = doc.SaleDate;
    out.Currency = doc.Currency;
    out.Net = doc.Net;
    out.Vat = doc.Vat;
    out.Gross = doc.Gross;
    json rates = json::array();
    for (const ksef::RateAmounts& r : doc.Rates) {
      // Amounts go in as decimal text, not JSON numbers, so no digits are lost to floating point.
      // A document without rates gives "[]".
      rates.push_back({{"rate", r.Rate}, {"net", r.Net.String()}, {"vat", r.Vat.String()}});
    }
    out.Rates = rates.dump();
    out.DueDate = doc.DueDate;
    out.PaymentForm = doc.PaymentForm;
    out.BankAccount = doc.BankAccount;
    out.CorrectedNumber = doc.CorrectedNumber;
    out.CorrectedKsefNumber = doc.CorrectedKsefNumber;
  } catch (const ksef::UnreadableDocument& e) {
    out.ReadError = e.what();
  }
  // Moved last, because the hash and the reader above both need the text.
  out.Xml.bytes = std::move(xml);
  return out;
}

// Example: a file is kept with no number, then the same bytes arrive from KSeF with one. The
// number finds nothing, the hash finds the file's row, and that row gains the number instead of a
// second row appearing. For a known document the stored record is answered, so the user's fields
// on it survive.
KeptReceived KeepReceived(storage::Connection& tx, ReceivedInvoice invoice) {
  // Files without a number all store an empty one, so searching for it would take unrelated files
  // for the same document.
  if (!invoice.KsefNumber.empty()) {
    if (std::optional<ReceivedInvoice> kept = FindReceivedByKsefNumber(tx, invoice.KsefNumber))
      return {std::move(*kept), true};
  }
  if (std::optional<ReceivedInvoice> kept = FindReceivedBySha256(tx, invoice.Sha256)) {
    // Only an empty number is filled in; a number already stored is never replaced by a different
    // one.
    if (kept->KsefNumber.empty() && !invoice.KsefNumber.empty()) {
      SetReceivedKsefNumber(tx, kept->ID, invoice.KsefNumber);
      kept->KsefNumber = invoice.KsefNumber;
    }
    return {std::move(*kept), true};
  }
  invoice.ID = 0;
  storage::Insert(tx, invoice);
  return {std::move(invoice), false};
}

KeptReceived KeepReceived(storage::Database& db, ReceivedInvoice invoice) {
  KeptReceived out;
  db.Write([&](storage::Connection& tx) { out = KeepReceived(tx, std::move(invoice)); });
  return out;
}

// The record is read inside the same write that saves it, so fields not given keep their current
// stored values. A missing record throws before anything is written.
ReceivedInvoice ChangeReceived(storage::Database& db, uint64_t id, const ReceivedChanges& changes) {
  ReceivedInvoice invoice;
  db.Write([&](storage::Connection& tx) {
    invoice = storage::FindByID<ReceivedInvoice>(tx, id);
    if (changes.PaidAmount) invoice.PaidAmount = *changes.PaidAmount;
    if (changes.PaidDate) invoice.PaidDate = *changes.PaidDate;
    if (changes.Booked) invoice.Booked = *changes.Booked;
    if (changes.Note) invoice.Note = *changes.Note;
    WriteReceivedUserFields(tx, invoice);
  });
  return invoice;
}

json ReceivedJson(const ReceivedInvoice& r, bool withRates) {
  auto dateOrNull = [](const CustomDate& d) { return d.IsSet() ? json(d.Text()) : json(nullptr); };
  const bool readable = r.ReadError.empty();
  // Paid 200 of 123 gives -77, shown as 0; a correction with a negative gross likewise owes 0.
  money::Decimal owed = r.Gross - r.PaidAmount;
  if (owed.Sign() < 0) owed = money::Decimal::Zero();
  json out = {{"ID", r.ID},
              {"source", r.Source},
              {"ksef_number", r.KsefNumber},
              {"ksef_stored_at", r.KsefStoredAt},
              {"sha256", r.Sha256},
              {"schema", r.Schema},
              {"read_error", r.ReadError},
              {"kind", r.Kind},
              {"number", r.Number},
              {"seller_nip", r.SellerNip},
              {"seller_name", r.SellerName},
              {"seller_address", r.SellerAddress},
              {"buyer_nip", r.BuyerNip},
              {"issue_date", dateOrNull(r.IssueDate)},
              {"sale_date", dateOrNull(r.SaleDate)},
              {"currency", r.Currency},
              {"subtotal", readable ? json(r.Net.String()) : json(nullptr)},
              {"vat", readable ? json(r.Vat.String()) : json(nullptr)},
              {"total", readable ? json(r.Gross.String()) : json(nullptr)},
              {"due_date", dateOrNull(r.DueDate)},
              {"payment_form", r.PaymentForm},
              {"account", r.BankAccount},
              {"corrected_number", r.CorrectedNumber},
              {"corrected_ksef_number", r.CorrectedKsefNumber},
              {"paid_amount", r.PaidAmount.String()},
              {"paid_date", dateOrNull(r.PaidDate)},
              {"owed", readable ? json(owed.String()) : json(nullptr)},
              {"booked", r.Booked},
              {"note", r.Note}};
  if (withRates) {
    // With exceptions switched off, text that does not parse yields a discarded value, which is
    // not an array and so becomes an empty list below.
    json rates = json::parse(r.Rates.empty() ? "[]" : r.Rates, nullptr, false);
    out["rates"] = rates.is_array() ? rates : json::array();
  }
  return out;
}

std::vector<ReceivedInvoice> ListReceived(storage::Database& db, std::optional<int> year) {
  storage::Connection connection = db.Acquire();
  return ReceivedInYear(connection, year);
}

}  // namespace quorvex::models
