/*
 * Stores a new invoice in one write transaction. A missing number is filled in before validation,
 * so the rules check the record as it would be stored, and the row is inserted only when the
 * report comes back empty. The kinds open to creation sit in one array that both the lookup and
 * the listing text walk, so the two cannot disagree.
 */
#include "apps/quorvex/models/invoice_create.h"

#include "apps/quorvex/models/currency.h"
#include "apps/quorvex/models/numbering.h"
#include "platform/storage/query.h"

namespace quorvex::models {

namespace {

constexpr InvoiceKind kCreatable[] = {InvoiceKind::Vat, InvoiceKind::Proforma};

}  // namespace

std::optional<InvoiceKind> CreatableKind(std::string_view text) {
  for (InvoiceKind kind : kCreatable) {
    if (text == KindText(kind)) return kind;
  }
  return std::nullopt;
}

std::string CreatableKindTexts() {
  std::string texts;
  for (InvoiceKind kind : kCreatable) texts += (texts.empty() ? "" : " ") + std::string(KindText(kind));
  return texts;
}

CreateOutcome CreateInvoice(storage::Database& db, Invoice& invoice,
                            std::vector<validation::ErrorResponse>& report) {
  // A new invoice: an id in the body names no row to write over (its lines' ids are refused by the
  // rules, Invoice::CheckStored).
  invoice.ID = 0;
  return db.Write([&](storage::Connection& tx) {
    const bool blank = invoice.InvoiceNumber.find_first_not_of(" \t\r\n") == std::string::npos;
    if (blank && invoice.InvoiceDate.IsSet())
      invoice.InvoiceNumber = NextNumberOf(tx, invoice.Kind, invoice.InvoiceDate);
    report = models::ValidateStruct(invoice, &tx);
    // The caller's invoice is changed even on this path: its ID is already 0 and a number may have
    // been filled in.
    if (!report.empty()) return CreateOutcome::Invalid;
    ApplyCurrency(invoice);
    storage::Insert(tx, invoice);
    return CreateOutcome::Written;
  });
}

}  // namespace quorvex::models
