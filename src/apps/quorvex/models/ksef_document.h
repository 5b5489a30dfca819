#pragma once
// KsefDocument: the KSeF document kept for an issued invoice. The verification code printed on an
// invoice (KOD I) hashes the exact bytes sent, so once an invoice is issued its document is made once,
// kept with its SHA-256, and every later export hands over exactly those bytes.

#include <optional>
#include <string>
#include <string_view>

#include "platform/storage/record.h"

namespace quorvex::storage {
class Connection;
}

namespace quorvex::models {

struct KsefDocument {
  uint64_t ID = 0;
  uint64_t InvoiceID = 0;
  std::string Xml;     // the document, byte for byte
  std::string Sha256;  // of Xml, 64 lower-case hex digits
  storage::Timestamp CreatedAt;
  storage::Timestamp UpdatedAt;
  std::optional<storage::Timestamp> DeletedAt;
};

using storage::N;

// clang-format off
inline constexpr auto kKsefDocumentRecord = storage::Describe<KsefDocument>("KsefDocument", "ksef_documents",
    storage::ForeignKey{"fk_ksef_documents_invoice", "invoice_id", "invoices", "id"},
    //         field        member                     JSON key (S) rules column        declaration default
    storage::F("ID",        &KsefDocument::ID,        "",      N, "",   "id",         "integer"),
    storage::F("InvoiceID", &KsefDocument::InvoiceID, "",      N, "",   "invoice_id", "integer"),
    storage::F("Xml",       &KsefDocument::Xml,       "",      N, "",   "xml",        "text"),
    storage::F("Sha256",    &KsefDocument::Sha256,    "",      N, "",   "sha256",     "text"),
    storage::F("CreatedAt", &KsefDocument::CreatedAt, "",      N, "",   "created_at", "datetime"),
    storage::F("UpdatedAt", &KsefDocument::UpdatedAt, "",      N, "",   "updated_at", "datetime"),
    storage::F("DeletedAt", &KsefDocument::DeletedAt, "",      N, "",   "deleted_at", "datetime"));
// clang-format on

constexpr const auto& RecordOf(const KsefDocument*) { return kKsefDocumentRecord; }

// The SHA-256 of the bytes as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

// The document kept for the invoice, if any.
std::optional<KsefDocument> KeptDocument(storage::Connection& connection, uint64_t invoiceId);

// Keeps `xml` as the document of the invoice, unless one is kept already; either way returns the kept
// one. Call inside a write transaction, so that two exports cannot keep two documents.
KsefDocument KeepDocument(storage::Connection& tx, uint64_t invoiceId, std::string xml);

// Drops the invoice's kept document (inside the caller's transaction): the next export makes a new one.
// Only for a document KSeF never took.
void DropKeptDocument(storage::Connection& tx, uint64_t invoiceId);

}  // namespace quorvex::models
