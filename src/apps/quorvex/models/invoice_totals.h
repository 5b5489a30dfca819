#pragma once
// The arithmetic of an invoice's totals, kept apart from the save hook so that everything that shows
// or exports the totals (the stored Subtotal/VAT/Total, the KSeF document's per-rate sums) uses the
// same exact sums and the same single rounding.

#include <vector>

#include "apps/quorvex/models/invoice.h"
#include "platform/money/decimal.h"

namespace quorvex::models {

// The net sum of the lines that share a VAT treatment, and its VAT, both exact (never rounded).
struct RateGroup {
  float Rate = 0;       // the effective rate in percent (0 for an exempt group)
  bool Exempt = false;  // lines marked zw, and every line of a plain invoice
  money::Decimal Net = money::Decimal::Zero();
  money::Decimal Vat = money::Decimal::Zero();
};

struct InvoiceTotals {
  // One group per distinct (rate, exemption), in the order of the first line of each.
  std::vector<RateGroup> Groups;
  // Rounded once to 2 places, half away from zero, each from its own exact sum: Total is not
  // Subtotal + VAT rounded separately, so it may differ from their sum by 0.01.
  money::Decimal Subtotal = money::Decimal::Zero();
  money::Decimal VAT = money::Decimal::Zero();
  money::Decimal Total = money::Decimal::Zero();
};

// The exact net amount of a line: Price × Quantity, the quantity taken as the decimal with the
// shortest text of its float (1.5f is 1.5).
money::Decimal LineNet(const InvoiceItem& item);

// The rate a line is taxed at: its VatRate, or 0 for a line marked zw (whatever rate it carries).
float EffectiveRate(const InvoiceItem& item);

// The totals of an invoice from its lines. On a VAT invoice (InvoiceVat true) each line counts at its
// effective rate; on a plain invoice (InvoiceVat false or absent) every line counts as exempt at 0.
// The group VAT is Net × (rate / 100 rounded to 16 places), exact.
InvoiceTotals ComputeInvoiceTotals(const Invoice& invoice);

}  // namespace quorvex::models
