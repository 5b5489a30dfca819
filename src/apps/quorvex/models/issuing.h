#pragma once
// Issued invoices: an invoice handed over (printed and given, sent by other means, or accepted by
// KSeF) stays as it was issued. A draft can still be changed and removed; an issued one cannot.

#include <cstdint>
#include <functional>
#include <stdexcept>

#include "apps/quorvex/models/invoice.h"

namespace quorvex::storage {
class Connection;
class Database;
}  // namespace quorvex::storage

namespace quorvex::models {

// A change or removal of an issued invoice; what() is the untranslated (Polish) text.
class InvoiceIssued : public std::runtime_error {
 public:
  InvoiceIssued() : std::runtime_error(kMessage) {}
  static constexpr const char* kMessage = "Faktura została wystawiona, nie można jej zmienić ani usunąć";
};

// Throws InvoiceIssued when the stored invoice `id` was issued; nothing for a draft or no invoice.
void RefuseIfIssued(storage::Connection& connection, uint64_t id);

// Keeps the KSeF document of the invoice `id` just issued, inside the issuing write `tx`, so that an
// invoice is never issued without the document it was issued with (ksef/export.h gives the program's
// keeper). An exception it throws rolls the whole write back.
using IssuedDocumentKeeper = std::function<void(storage::Connection& tx, uint64_t id)>;

// Marks the live invoice `id` issued now (an invoice already issued keeps its moment) and keeps its
// document with `keep` in the same write; returns it as stored. Throws storage::RecordNotFound when
// there is no such invoice; ProformaRefused for a proforma (models/proforma.h), which is never issued;
// whatever `keep` throws, and then nothing is written.
Invoice IssueInvoice(storage::Database& db, uint64_t id, const IssuedDocumentKeeper& keep = {});

}  // namespace quorvex::models
