#pragma once
// Proformas ("faktura proforma", InvoiceKind::Proforma): an offer to pay, numbered in a series of its
// own, which is not an invoice for VAT. It is never issued, locked, sent to KSeF or counted as owed, and
// takes no payments. Once the buyer pays or the sale happens it is turned, once, into the invoice with
// the same lines and buyer; the two then name each other (Invoice::ProformaID, Invoice::MadeInvoiceID).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/record_rules.h"

namespace quorvex::storage {
class Database;
}

namespace quorvex::models {

bool IsProforma(const Invoice& invoice);

// What cannot be done with a proforma, or with an invoice asked to be made from one; what() is the
// (Polish) text the user reads. Conflict: the proforma's state forbids it (409); otherwise the request
// names something that is not a proforma (400).
class ProformaRefused : public std::runtime_error {
 public:
  ProformaRefused(std::string message, bool isConflict)
      : std::runtime_error(std::move(message)), conflict(isConflict) {}
  bool conflict;
};

// The texts of the refusals.
inline constexpr const char* kProformaNotIssued =
    "Faktura proforma nie jest fakturą VAT: nie wystawia się jej ani nie blokuje. Wystaw z niej fakturę "
    "przyciskiem „Wystaw fakturę”.";
inline constexpr const char* kProformaNotSent =
    "faktura proforma nie jest fakturą VAT i nie jest wysyłana do KSeF; wyślij fakturę wystawioną z niej";
inline constexpr const char* kNotAProforma =
    "To nie jest faktura proforma: fakturę wystawia się tylko z proformy";

// Throws ProformaRefused (kProformaNotIssued, a conflict) for a proforma: the issuing paths call it.
void RefuseToIssueProforma(const Invoice& invoice);

// Makes the invoice of `kind` (an ordinary VAT invoice) from the live proforma `proformaId`, in one
// write: the proforma's buyer, seller, lines, currency, payment terms and notes; dated today (its sale
// too, when the proforma names a sale date), numbered next in the series of its kind; a draft, so the
// user may still change it before it is issued. The invoice names the proforma and the proforma the
// invoice. Refuses (ProformaRefused): a record that is not a proforma (400), a proforma already
// turned into a live invoice (409, naming its number; one whose invoice was removed may be turned
// again). Throws storage::RecordNotFound when there is no such live record. On the invoice's own
// rules failing, answers nothing with the report filled and writes nothing.
std::optional<Invoice> InvoiceFromProforma(storage::Database& db, uint64_t proformaId, InvoiceKind kind,
                                           std::vector<ErrorResponse>& report);

}  // namespace quorvex::models
