/*
 * Payment state is not stored but derived on demand from the total, the amount paid, the due date
 * and the day passed in. DueDate and DueTotal feed PaymentStateOf and StillOwed, and
 * FilterByPayment builds the list and its sums on those two. RecordPayment is the one writer: it
 * checks a payment against the same total and stores the new sum in one transaction. The only
 * shared state is the date that SetToday may fix.
 */
#include "apps/quorvex/models/payments.h"

#include <atomic>
#include <chrono>
#include <memory>

#include "apps/quorvex/models/correction.h"
#include "apps/quorvex/models/currency.h"
#include "apps/quorvex/models/invoice_queries.h"
#include "apps/quorvex/models/proforma.h"
#include "platform/storage/query.h"

namespace quorvex::models {

namespace {

using money::Decimal;
using std::chrono::days;
using std::chrono::sys_days;

// Null means the real clock is used. Today loads its own shared pointer, so the date it reads
// stays alive even if SetToday swaps it on another thread meanwhile.
std::atomic<std::shared_ptr<const CustomDate>> fixedToday;

// Needs a set date, which the callers check or already know from the payment state.
sys_days dayOf(const CustomDate& date) {
  return sys_days(std::chrono::year_month_day(
      std::chrono::year(date.Year()), std::chrono::month(date.Month()), std::chrono::day(date.Day())));
}

CustomDate dateOf(sys_days day) {
  const std::chrono::year_month_day ymd(day);
  return CustomDate::FromYMD(static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                             static_cast<unsigned>(ymd.day()));
}

constexpr int64_t kAlreadyPaid = 3;  // payment type "already paid"

}  // namespace

std::string_view PaymentStateName(PaymentState state) {
  switch (state) {
    case PaymentState::Paid:
      return "paid";
    case PaymentState::PartlyPaid:
      return "partly_paid";
    case PaymentState::Unpaid:
      return "unpaid";
    case PaymentState::Overdue:
      return "overdue";
    case PaymentState::NotOwed:
      return "none";
  }
  return "unpaid";
}

CustomDate Today() {
  if (auto fixed = fixedToday.load()) return *fixed;
  // The local day matters near midnight: at 23:30 UTC it is already the next day in Poland.
  const auto local = storage::Now().Local();
  return dateOf(sys_days(std::chrono::floor<days>(local).time_since_epoch()));
}

void SetToday(std::optional<CustomDate> date) {
  fixedToday.store(date ? std::make_shared<const CustomDate>(*date) : nullptr);
}

CustomDate DueDate(const Invoice& invoice) {
  // Counted from the issue date, as the KSeF document and the print say it (the sale may be earlier).
  const CustomDate& from = invoice.InvoiceDate.IsSet() ? invoice.InvoiceDate : invoice.SellDate;
  if (!from.IsSet()) return {};
  // Calendar days, not business days: issued on 25 January with 14 days to pay, the invoice is due
  // on 8 February.
  return dateOf(dayOf(from) + days(invoice.DuePaymentDays.value_or(0)));
}

Decimal DueTotal(const Invoice& invoice) { return invoice.EffectiveTotal.value_or(invoice.Total); }

PaymentState PaymentStateOf(const Invoice& invoice, const CustomDate& today) {
  // Corrections and proformas must be settled before the amounts are compared, since their totals
  // are not debts of their own.
  if (IsCorrection(invoice)) return PaymentState::Paid;
  if (IsProforma(invoice)) return PaymentState::NotOwed;
  // A total of zero with payments of zero is Paid at once, as the comparison includes equality.
  if (invoice.PaymentType == kAlreadyPaid || invoice.PaidAmount.Cmp(DueTotal(invoice)) >= 0)
    return PaymentState::Paid;
  const CustomDate due = DueDate(invoice);
  // The due day itself is still in time. With 40 of 100 paid and payment due on 10 March, the
  // state is PartlyPaid on the 10th and Overdue on the 11th; Overdue hides that a part was paid.
  if (due.IsSet() && today.IsSet() && dayOf(today) > dayOf(due)) return PaymentState::Overdue;
  return invoice.PaidAmount.Sign() > 0 ? PaymentState::PartlyPaid : PaymentState::Unpaid;
}

int64_t DaysOverdue(const Invoice& invoice, const CustomDate& today) {
  if (PaymentStateOf(invoice, today) != PaymentState::Overdue) return 0;
  // The due date is surely set here, because PaymentStateOf gives Overdue only with one. Due on 10
  // March, the invoice is 3 days overdue on 13 March.
  return (dayOf(today) - dayOf(DueDate(invoice))).count();
}

Decimal StillOwed(const Invoice& invoice) {
  if (invoice.PaymentType == kAlreadyPaid || IsCorrection(invoice) || IsProforma(invoice))
    return Decimal::Zero();
  Decimal owed = DueTotal(invoice) - invoice.PaidAmount;
  return owed.Sign() > 0 ? owed : Decimal::Zero();
}

std::optional<PaymentFilter> ParsePaymentFilter(std::string_view text) {
  if (text == "paid") return PaymentFilter::Paid;
  if (text == "unpaid") return PaymentFilter::Unpaid;
  if (text == "overdue") return PaymentFilter::Overdue;
  return std::nullopt;
}

bool Matches(PaymentState state, PaymentFilter filter) {
  switch (filter) {
    case PaymentFilter::Paid:
      return state == PaymentState::Paid;
    case PaymentFilter::Unpaid:
      return state == PaymentState::Unpaid || state == PaymentState::PartlyPaid;
    case PaymentFilter::Overdue:
      return state == PaymentState::Overdue;
  }
  return false;
}

InvoiceListing FilterByPayment(std::vector<Invoice> invoices, std::optional<PaymentFilter> filter,
                               const CustomDate& today) {
  InvoiceListing listing;
  listing.owed = Decimal::Zero();
  // Filtering comes before the sums, so the amounts owed cover only the invoices that stay in the
  // list.
  if (filter) {
    std::erase_if(invoices,
                  [&](const Invoice& invoice) { return !Matches(PaymentStateOf(invoice, today), *filter); });
  }
  for (const Invoice& invoice : invoices) {
    const Decimal owed = StillOwed(invoice);
    if (owed.Sign() <= 0) continue;
    const std::string currency = NormalizedCurrency(invoice.Currency);
    // try_emplace starts a currency at zero once and leaves a running sum alone. Invoices owing
    // 100 PLN, 50 EUR and 20 PLN give PLN 120 and EUR 50, with listing.owed at 120.
    auto [it, added] = listing.owedByCurrency.try_emplace(currency, Decimal::Zero());
    it->second += owed;
    if (currency == kHomeCurrency) listing.owed += owed;
  }
  listing.invoices = std::move(invoices);
  return listing;
}

Invoice RecordPayment(storage::Database& db, uint64_t id, const Decimal& amount, const CustomDate& date) {
  if (!amount.IsSet() || amount.Sign() <= 0) throw PaymentRefused("Payment.PaidAmount", "gt", "0");
  // Reading the old sum, checking and storing share one write, so the check holds for the sum that
  // is replaced. A throw inside leaves before SetPaid.
  return db.Write([&](storage::Connection& tx) {
    Invoice invoice = storage::FindByID<Invoice>(tx, id);
    if (IsCorrection(invoice)) throw PaymentRefused("Payment.Invoice", "correction", invoice.CorrectedNumber);
    if (IsProforma(invoice)) throw PaymentRefused("Payment.Invoice", "proforma", invoice.InvoiceNumber);
    const Decimal paid = invoice.PaidAmount + amount;
    // With a total of 100 and 70 paid, a payment of 40 makes 110 and is refused, reporting 30 as
    // still owed; a payment of exactly 30 passes.
    if (paid.Cmp(DueTotal(invoice)) > 0) {
      throw PaymentRefused("Payment.PaidAmount", "max_total", StillOwed(invoice).String());
    }
    // SetPaid gets the new sum, not the amount added.
    SetPaid(tx, id, paid, date);
    return storage::FindByID<Invoice>(tx, id);
  });
}

}  // namespace quorvex::models
