/*
 * Adds up an invoice's net, VAT and gross from its lines in decimal arithmetic.
 * ComputeInvoiceTotals collects line nets into groups by rate and exemption, then takes the VAT
 * once per group.
 */
#include "apps/quorvex/models/invoice_totals.h"

namespace quorvex::models {

using money::Decimal;

Decimal QuantityOf(const InvoiceItem& item) { return Decimal::FromDouble(item.Quantity); }

Decimal LineNet(const InvoiceItem& item) { return (item.Price * QuantityOf(item)).Round(2); }

double EffectiveRate(const InvoiceItem& item) { return item.Zw ? 0.0 : item.VatRate.value_or(0.0); }

Decimal VatOf(const Decimal& net, double rate) {
  // net × rate / 100 is exact before the one rounding: the rate has a short decimal form.
  return (net * Decimal::FromDouble(rate)).Div(Decimal::FromInt(100), 2);
}

InvoiceTotals ComputeInvoiceTotals(const Invoice& invoice) {
  const bool vatInvoice = invoice.InvoiceVat.value_or(false);
  InvoiceTotals totals;
  for (const InvoiceItem& item : invoice.Items) {
    const bool exempt = !vatInvoice || item.Zw;
    const double rate = vatInvoice ? EffectiveRate(item) : 0.0;
    RateGroup* group = nullptr;
    for (RateGroup& g : totals.Groups) {
      // Exemption is part of the key, so exempt lines and lines taxed at 0% stay in separate
      // groups.
      if (g.Rate == rate && g.Exempt == exempt) group = &g;
    }
    if (group == nullptr) {
      totals.Groups.push_back(RateGroup{rate, exempt});
      group = &totals.Groups.back();
    }
    group->Net += LineNet(item);
  }

  for (RateGroup& g : totals.Groups) {
    // Three lines of 0.10 at 23% give 0.30 × 0.23 = 0.069, so 0.07; rounding per line would give
    // 0.06.
    g.Vat = g.Exempt ? Decimal::Zero() : VatOf(g.Net, g.Rate);
    totals.Subtotal += g.Net;
    totals.VAT += g.Vat;
    totals.Total += g.Net + g.Vat;
  }
  return totals;
}

}  // namespace quorvex::models
