#pragma once
// ReceivedInvoice: a purchase invoice the business received, kept as the exact bytes KSeF (or a file)
// gave, with their SHA-256, the fields read from the document (ksef/received_document.h) and the
// user's own fields (paid, booked, a note). A document that cannot be read is kept all the same, with
// its bytes and the reason in ReadError; its read fields stay empty. The same document is never kept
// twice: a second one with the same KSeF number or the same SHA-256 is the first one.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "apps/quorvex/models/customDate.h"
#include "platform/money/decimal.h"
#include "platform/storage/record.h"

namespace SQLite {
class Column;
class Statement;
}  // namespace SQLite

namespace quorvex::storage {
class Connection;
class Database;
}  // namespace quorvex::storage

namespace quorvex::models {

// A document's bytes as they came, kept as a BLOB: bytes that are not UTF-8 text are kept too.
struct DocumentBytes {
  std::string bytes;
  bool operator==(const DocumentBytes&) const = default;
};
inline bool IsZero(const DocumentBytes& v) { return v.bytes.empty(); }
void BindValue(SQLite::Statement& statement, int index, const DocumentBytes& value);
void ReadValue(const SQLite::Column& column, DocumentBytes& value);

struct ReceivedInvoice {
  uint64_t ID = 0;
  DocumentBytes Xml;         // the document's bytes, exactly as received
  std::string Sha256;        // Base64 SHA-256 of Xml, as KSeF announces it
  std::string KsefNumber;    // empty for a file whose KSeF number is not known
  std::string KsefStoredAt;  // KSeF's permanentStorageDate (ISO text as KSeF gives it), when known
  std::string Source;        // "ksef" or "file"
  std::string Schema;        // "FA (2)", "FA (3)"; empty when unreadable
  std::string ReadError;     // why the document could not be read; empty when it was
  std::string Kind;          // RodzajFaktury as written
  std::string SellerNip;
  std::string SellerName;
  std::string SellerAddress;
  std::string BuyerNip;
  std::string Number;
  CustomDate IssueDate;
  CustomDate SaleDate;
  std::string Currency;
  money::Decimal Net;
  money::Decimal Vat;
  money::Decimal Gross;
  std::string Rates;  // JSON text: [{"rate": "23", "net": "100", "vat": "23"}, ...]
  CustomDate DueDate;
  std::string PaymentForm;
  std::string BankAccount;
  std::string CorrectedNumber;
  std::string CorrectedKsefNumber;
  // The user's own fields.
  money::Decimal PaidAmount;
  CustomDate PaidDate;
  bool Booked = false;
  std::string Note;
  storage::Timestamp CreatedAt;
  storage::Timestamp UpdatedAt;
  std::optional<storage::Timestamp> DeletedAt;
};

using storage::N;

// clang-format off
inline constexpr auto kReceivedInvoiceRecord = storage::Describe<ReceivedInvoice>("ReceivedInvoice", "received_invoices", {},
    //         field                  member                                  JSON (S) rules column                   declaration
    storage::F("ID",                  &ReceivedInvoice::ID,                  "", N, "", "id",                    "integer"),
    storage::F("Xml",                 &ReceivedInvoice::Xml,                 "", N, "", "xml",                   "blob"),
    storage::F("Sha256",              &ReceivedInvoice::Sha256,              "", N, "", "sha256",                "text"),
    storage::F("KsefNumber",          &ReceivedInvoice::KsefNumber,          "", N, "", "ksef_number",           "text"),
    storage::F("KsefStoredAt",        &ReceivedInvoice::KsefStoredAt,        "", N, "", "ksef_stored_at",        "text"),
    storage::F("Source",              &ReceivedInvoice::Source,              "", N, "", "source",                "text"),
    storage::F("Schema",              &ReceivedInvoice::Schema,              "", N, "", "schema",                "text"),
    storage::F("ReadError",           &ReceivedInvoice::ReadError,           "", N, "", "read_error",            "text"),
    storage::F("Kind",                &ReceivedInvoice::Kind,                "", N, "", "kind",                  "text"),
    storage::F("SellerNip",           &ReceivedInvoice::SellerNip,           "", N, "", "seller_nip",            "text"),
    storage::F("SellerName",          &ReceivedInvoice::SellerName,          "", N, "", "seller_name",           "text"),
    storage::F("SellerAddress",       &ReceivedInvoice::SellerAddress,       "", N, "", "seller_address",        "text"),
    storage::F("BuyerNip",            &ReceivedInvoice::BuyerNip,            "", N, "", "buyer_nip",             "text"),
    storage::F("Number",              &ReceivedInvoice::Number,              "", N, "", "number",                "text"),
    storage::F("IssueDate",           &ReceivedInvoice::IssueDate,           "", N, "", "issue_date",            "DATE"),
    storage::F("SaleDate",            &ReceivedInvoice::SaleDate,            "", N, "", "sale_date",             "DATE"),
    storage::F("Currency",            &ReceivedInvoice::Currency,            "", N, "", "currency",              "text"),
    storage::F("Net",                 &ReceivedInvoice::Net,                 "", N, "", "net",                   "numeric"),
    storage::F("Vat",                 &ReceivedInvoice::Vat,                 "", N, "", "vat",                   "numeric"),
    storage::F("Gross",               &ReceivedInvoice::Gross,               "", N, "", "gross",                 "numeric"),
    storage::F("Rates",               &ReceivedInvoice::Rates,               "", N, "", "rates",                 "text"),
    storage::F("DueDate",             &ReceivedInvoice::DueDate,             "", N, "", "due_date",              "DATE"),
    storage::F("PaymentForm",         &ReceivedInvoice::PaymentForm,         "", N, "", "payment_form",          "text"),
    storage::F("BankAccount",         &ReceivedInvoice::BankAccount,         "", N, "", "bank_account",          "text"),
    storage::F("CorrectedNumber",     &ReceivedInvoice::CorrectedNumber,     "", N, "", "corrected_number",      "text"),
    storage::F("CorrectedKsefNumber", &ReceivedInvoice::CorrectedKsefNumber, "", N, "", "corrected_ksef_number", "text"),
    storage::F("PaidAmount",          &ReceivedInvoice::PaidAmount,          "", N, "", "paid_amount",           "numeric"),
    storage::F("PaidDate",            &ReceivedInvoice::PaidDate,            "", N, "", "paid_date",             "DATE"),
    storage::F("Booked",              &ReceivedInvoice::Booked,              "", N, "", "booked",                "numeric", "false"),
    storage::F("Note",                &ReceivedInvoice::Note,                "", N, "", "note",                  "text"),
    storage::F("CreatedAt",           &ReceivedInvoice::CreatedAt,           "", N, "", "created_at",            "datetime"),
    storage::F("UpdatedAt",           &ReceivedInvoice::UpdatedAt,           "", N, "", "updated_at",            "datetime"),
    storage::F("DeletedAt",           &ReceivedInvoice::DeletedAt,           "", N, "", "deleted_at",            "datetime"));
// clang-format on

constexpr const auto& RecordOf(const ReceivedInvoice*) { return kReceivedInvoiceRecord; }

// Where a received document came from.
inline constexpr const char* kFromKsef = "ksef";
inline constexpr const char* kFromFile = "file";

// The record of a document: its bytes, hash, KSeF number and source, and what ReadReceivedDocument
// finds in it (or why it cannot: ReadError). Never throws for the document's content.
ReceivedInvoice ReceivedInvoiceOf(std::string xml, std::string ksefNumber, std::string source,
                                  std::string ksefStoredAt = "");

// The outcome of keeping a document: the record as stored, and whether it was kept before.
struct KeptReceived {
  ReceivedInvoice Invoice;
  bool Existing = false;
};

// Keeps the document inside one write: when one with the same KSeF number or the same SHA-256 is kept
// already, that one is answered (a file kept before its KSeF number was known gains the number).
KeptReceived KeepReceived(storage::Database& db, ReceivedInvoice invoice);
// The same inside the caller's transaction.
KeptReceived KeepReceived(storage::Connection& tx, ReceivedInvoice invoice);

// What the user may change: each given field is written, the others stay.
struct ReceivedChanges {
  std::optional<money::Decimal> PaidAmount;
  std::optional<CustomDate> PaidDate;  // an absent date clears it
  std::optional<bool> Booked;
  std::optional<std::string> Note;
};
// Writes the changes to the live record `id` and answers it; throws storage::RecordNotFound.
ReceivedInvoice ChangeReceived(storage::Database& db, uint64_t id, const ReceivedChanges& changes);

// The JSON of the API: the read fields, the user's fields, "owed" (gross minus paid, never below
// zero), and, with `withRates`, the rates as an array. Never the bytes.
nlohmann::json ReceivedJson(const ReceivedInvoice& invoice, bool withRates = true);

// The kept invoices, newest issue date first (unreadable ones, which have none, first of all);
// with a year, only those issued in it (the unreadable ones always).
std::vector<ReceivedInvoice> ListReceived(storage::Database& db, std::optional<int> year = std::nullopt);

// The statements (received_invoice_queries.cpp).
std::optional<ReceivedInvoice> FindReceivedByKsefNumber(storage::Connection& connection,
                                                        const std::string& ksefNumber);
std::optional<ReceivedInvoice> FindReceivedBySha256(storage::Connection& connection,
                                                    const std::string& sha256);
void SetReceivedKsefNumber(storage::Connection& tx, uint64_t id, const std::string& ksefNumber);
void WriteReceivedUserFields(storage::Connection& tx, const ReceivedInvoice& invoice);
std::vector<ReceivedInvoice> ReceivedInYear(storage::Connection& connection, std::optional<int> year);
// The live sales invoice a sale of the business that came back from KSeF is: the one with its KSeF
// number, else the issued one with its invoice number; nothing when none is.
std::optional<uint64_t> MatchingSale(storage::Connection& connection, const std::string& ksefNumber,
                                     const std::string& invoiceNumber);

}  // namespace quorvex::models
