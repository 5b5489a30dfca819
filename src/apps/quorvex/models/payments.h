#pragma once
// Payments of invoices: the amount paid so far, the date it is due, and the state that follows from
// them on a given day. "Today" is the clock of the program, which the tests may fix.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "apps/quorvex/models/customDate.h"
#include "apps/quorvex/models/invoice.h"
#include "platform/money/decimal.h"

namespace quorvex::storage {
class Database;
}

namespace quorvex::models {

// NotOwed: a document nobody owes anything on, a proforma (models/proforma.h).
enum class PaymentState { Paid, PartlyPaid, Unpaid, Overdue, NotOwed };

// "paid", "partly_paid", "unpaid", "overdue", "none".
std::string_view PaymentStateName(PaymentState state);

// Today's date where the program runs, or the date fixed by SetToday.
CustomDate Today();
// Fixes (or with nothing, releases) the date Today answers; for the tests.
void SetToday(std::optional<CustomDate> date);

// The day payment is due: the issue date (else, for a file that lacks it, the sale date) plus the
// invoice's days to pay (none: the same day); absent when the invoice has neither date. The one rule
// of the API, the pages, the list's payment states, the print and the KSeF document.
CustomDate DueDate(const Invoice& invoice);

// Paid when the payments reach the total (or the invoice says it was paid on issue); else overdue
// once the due date has passed, otherwise partly paid or unpaid. A proforma is never owed: NotOwed,
// which no filter of the list matches.
PaymentState PaymentStateOf(const Invoice& invoice, const CustomDate& today);

// Whole days since the due date for an overdue invoice; 0 for any other.
int64_t DaysOverdue(const Invoice& invoice, const CustomDate& today);

// What the buyer owes in all: the total after the invoice's corrections (EffectiveTotal) when it has
// any, else its Total. A correction's own amount counts with the invoice it corrects: it is in the
// state paid and owes nothing itself, and payments are recorded on the invoice.
money::Decimal DueTotal(const Invoice& invoice);

// Total minus the payments, never below zero; zero for an invoice in the state paid and for a proforma.
money::Decimal StillOwed(const Invoice& invoice);

// The filters of the invoice list: "paid", "unpaid" (partly paid included), "overdue".
enum class PaymentFilter { Paid, Unpaid, Overdue };
std::optional<PaymentFilter> ParsePaymentFilter(std::string_view text);
bool Matches(PaymentState state, PaymentFilter filter);

// The invoices of a list that pass the filter (all without one), and what they still owe together:
// per currency (never euros added to złoty), and `owed`, the złoty of it.
struct InvoiceListing {
  std::vector<Invoice> invoices;
  money::Decimal owed;
  std::map<std::string, money::Decimal> owedByCurrency;  // ISO code → amount; only currencies owed
};
InvoiceListing FilterByPayment(std::vector<Invoice> invoices, std::optional<PaymentFilter> filter,
                               const CustomDate& today);

// A payment that cannot be recorded: the field and rule the API reports, and the rule's parameter.
class PaymentRefused : public std::runtime_error {
 public:
  PaymentRefused(std::string field, std::string rule, std::string param)
      : std::runtime_error("payment refused: " + field + " " + rule),
        field(std::move(field)),
        rule(std::move(rule)),
        param(std::move(param)) {}
  std::string field, rule, param;
};

// Adds a payment of `amount` made on `date` to the live invoice `id` and returns the invoice as
// stored. Refuses (PaymentRefused) an amount that is not above zero and one that would take the
// payments above the total, and any payment of a proforma ("Payment.Invoice" proforma: it is paid on the
// invoice made from it); throws storage::RecordNotFound when there is no such invoice.
Invoice RecordPayment(storage::Database& db, uint64_t id, const money::Decimal& amount,
                      const CustomDate& date);

}  // namespace quorvex::models
