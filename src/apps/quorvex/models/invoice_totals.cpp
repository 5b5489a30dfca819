#include "apps/quorvex/models/invoice_totals.h"

namespace quorvex::models {

using money::Decimal;

Decimal LineNet(const InvoiceItem& item) { return item.Price * Decimal::FromFloat(item.Quantity); }

float EffectiveRate(const InvoiceItem& item) { return item.Zw ? 0.0f : item.VatRate; }

InvoiceTotals ComputeInvoiceTotals(const Invoice& invoice) {
  const bool vatInvoice = invoice.InvoiceVat.value_or(false);
  InvoiceTotals totals;
  for (const InvoiceItem& item : invoice.Items) {
    const bool exempt = !vatInvoice || item.Zw;
    const float rate = vatInvoice ? EffectiveRate(item) : 0.0f;
    RateGroup* group = nullptr;
    for (RateGroup& g : totals.Groups) {
      if (g.Rate == rate && g.Exempt == exempt) group = &g;
    }
    if (group == nullptr) {
      totals.Groups.push_back(RateGroup{rate, exempt});
      group = &totals.Groups.back();
    }
    group->Net += LineNet(item);
  }

  const Decimal hundred = Decimal::FromInt(100);
  Decimal net = Decimal::Zero(), vat = Decimal::Zero(), gross = Decimal::Zero();
  for (RateGroup& g : totals.Groups) {
    g.Vat = g.Net * Decimal::FromFloat(g.Rate).Div(hundred, 16);
    net += g.Net;
    vat += g.Vat;
    gross += g.Net + g.Vat;
  }
  totals.Subtotal = net.Round(2);
  totals.VAT = vat.Round(2);
  totals.Total = gross.Round(2);
  return totals;
}

}  // namespace quorvex::models
