#pragma once
// The arithmetic of an invoice's totals, kept apart from the save hook so that everything that shows
// or exports the totals (the stored Subtotal/VAT/Total, the KSeF document's per-rate sums, and the
// invoice page, which follows the same rule) gives the same figures to the grosz.
//
// The rule: a line's net value is quantity × price rounded to the grosz (half away from zero); a
// rate's net is the sum of its lines' nets; a rate's VAT is its net × rate, rounded once to the grosz;
// its gross is net + VAT; the invoice's totals are the sums over the rates. So net + VAT = gross on
// every row and in the totals.

#include <vector>

#include "apps/quorvex/models/invoice.h"
#include "platform/money/decimal.h"

namespace quorvex::models {

// The lines that share a VAT treatment, with their sums in whole grosze.
struct RateGroup {
  double Rate = 0;      // the effective rate in percent (0 for an exempt group)
  bool Exempt = false;  // lines marked zw, and every line of a plain invoice
  money::Decimal Net = money::Decimal::Zero();
  money::Decimal Vat = money::Decimal::Zero();
};

struct InvoiceTotals {
  // One group per distinct (rate, exemption), in the order of the first line of each.
  std::vector<RateGroup> Groups;
  // The sums over the groups: Total = Subtotal + VAT exactly.
  money::Decimal Subtotal = money::Decimal::Zero();
  money::Decimal VAT = money::Decimal::Zero();
  money::Decimal Total = money::Decimal::Zero();
};

// The exact decimal of a line's quantity: the shortest text of its double (1234.5678 is 1234.5678).
money::Decimal QuantityOf(const InvoiceItem& item);

// The net value of a line: Price × Quantity rounded to the grosz, half away from zero.
money::Decimal LineNet(const InvoiceItem& item);

// The rate a line is taxed at: its VatRate, or 0 for a line marked zw or without a rate.
double EffectiveRate(const InvoiceItem& item);

// The VAT of a net sum at `rate` percent, rounded once to the grosz, half away from zero.
money::Decimal VatOf(const money::Decimal& net, double rate);

// The totals of an invoice from its lines. On a VAT invoice (InvoiceVat true) each line counts at its
// effective rate; on a plain invoice (InvoiceVat false or absent) every line counts as exempt at 0.
InvoiceTotals ComputeInvoiceTotals(const Invoice& invoice);

}  // namespace quorvex::models
