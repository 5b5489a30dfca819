/*
 * Turns a proforma into an invoice within one write: it refuses a repeated conversion, copies the
 * proforma, clears what belonged to the old document, then dates, numbers, validates and stores
 * the copy. Success links the two documents both ways. A refusal is thrown as ProformaRefused,
 * while validation errors come back through `report` with an empty result.
 */
#include "apps/quorvex/models/proforma.h"

#include "apps/quorvex/models/currency.h"
#include "apps/quorvex/models/invoice_queries.h"
#include "apps/quorvex/models/numbering.h"
#include "apps/quorvex/models/payments.h"
#include "platform/storage/query.h"
#include "utils/log.h"

namespace quorvex::models {

bool IsProforma(const Invoice& invoice) { return invoice.Kind == InvoiceKind::Proforma; }

void RefuseToIssueProforma(const Invoice& invoice) {
  if (IsProforma(invoice)) throw ProformaRefused(kProformaNotIssued, true);
}

std::optional<Invoice> InvoiceFromProforma(storage::Database& db, uint64_t proformaId, InvoiceKind kind,
                                           std::vector<ErrorResponse>& report) {
  return db.Write([&](storage::Connection& tx) -> std::optional<Invoice> {
    const Invoice proforma = storage::FindByID<Invoice>(tx, proformaId);
    if (!IsProforma(proforma)) throw ProformaRefused(kNotAProforma, false);
    if (proforma.MadeInvoiceID != 0) {
      // A link alone does not block: if no live invoice is found under it, the proforma may be
      // converted again.
      if (std::optional<std::string> number = LiveInvoiceNumber(tx, proforma.MadeInvoiceID)) {
        throw ProformaRefused("Z tej faktury proforma wystawiono już fakturę " + *number +
                                  ": proformę zamienia się w fakturę tylko raz",
                              true);
      }
    }
    const Invoice fresh;
    // The whole document is copied first, so a field added to Invoice later is carried over unless
    // it is reset below.
    Invoice invoice = proforma;
    invoice.ID = 0;
    invoice.CreatedAt = fresh.CreatedAt;
    invoice.UpdatedAt = fresh.UpdatedAt;
    invoice.PaidAmount = fresh.PaidAmount;
    invoice.PaidDate = fresh.PaidDate;
    invoice.IssuedAt.reset();
    invoice.KsefState = KsefState::None;
    invoice.KsefNumber.clear();
    invoice.KsefSentAt.reset();
    invoice.KsefError.clear();
    invoice.KsefProblem.clear();
    invoice.Kind = kind;
    invoice.MadeInvoiceID = 0;
    invoice.ProformaID = proforma.ID;
    invoice.EffectiveTotal.reset();
    for (InvoiceItem& line : invoice.Items) {
      // The lines become new rows of the new invoice, so the old ids must go.
      line.ID = 0;
      line.InvoiceID = 0;
      line.CorrectedLine = 0;
      line.CreatedAt = InvoiceItem{}.CreatedAt;
      line.UpdatedAt = InvoiceItem{}.UpdatedAt;
    }
    const CustomDate today = Today();
    invoice.InvoiceDate = today;
    // A sale date is moved to today only if the proforma had one; an unset one stays unset.
    if (invoice.SellDate.IsSet()) invoice.SellDate = today;
    // Taken inside this write so that two saves cannot get the same number.
    invoice.InvoiceNumber = NextNumberOf(tx, kind, today);
    invoice.Normalize();
    report = ValidateStruct(invoice, &tx);
    // Nothing has been inserted yet, so the number just taken is not used up.
    if (!report.empty()) return std::nullopt;
    ApplyCurrency(invoice);
    storage::Insert(tx, invoice);
    // Has to follow the insert, which gives the invoice its id.
    LinkMadeInvoice(tx, proforma.ID, invoice.ID);
    Logf("Invoice {} made from proforma {}", invoice.ID, proforma.ID);
    return storage::FindByID<Invoice>(tx, invoice.ID);
  });
}

}  // namespace quorvex::models
