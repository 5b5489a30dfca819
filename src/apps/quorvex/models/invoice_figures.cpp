/*
 * Works out the amounts shown for an invoice while keeping the totals it was stored with.
 * FiguresOf computes the rule's figures first and returns them when they match the stored totals,
 * when no total is set, or when no taxed group could carry the stored VAT. Otherwise it works top
 * down: stored net over the rate groups, stored VAT over the taxed groups, then each group's net
 * over its lines. Apportion does all three splits.
 */
#include "apps/quorvex/models/invoice_figures.h"

#include <algorithm>
#include <numeric>

namespace quorvex::models {

using money::Decimal;

namespace {

const Decimal kGrosz = Decimal(1, -2);

// The rule's figures: each line's net rounded to the grosz, the groups of ComputeInvoiceTotals.
InvoiceFigures ruleFigures(const Invoice& invoice) {
  InvoiceFigures figures;
  for (const InvoiceItem& item : invoice.Items) figures.LineNets.push_back(LineNet(item));
  InvoiceTotals totals = ComputeInvoiceTotals(invoice);
  figures.Groups = std::move(totals.Groups);
  figures.Subtotal = totals.Subtotal;
  figures.VAT = totals.VAT;
  figures.Total = totals.Total;
  return figures;
}

// The group of each line, as ComputeInvoiceTotals forms them.
std::vector<std::size_t> groupOfEachLine(const Invoice& invoice, const std::vector<RateGroup>& groups) {
  const bool vatInvoice = invoice.InvoiceVat.value_or(false);
  std::vector<std::size_t> groupOf;
  for (const InvoiceItem& item : invoice.Items) {
    const bool exempt = !vatInvoice || item.Zw;
    const double rate = vatInvoice ? EffectiveRate(item) : 0.0;
    // Rate and exemption must be derived just as ComputeInvoiceTotals does. A line matching no
    // group would get groups.size(), one past the last index, and FiguresOf uses the result as an
    // index without checking.
    std::size_t g = 0;
    while (g < groups.size() && !(groups[g].Rate == rate && groups[g].Exempt == exempt)) ++g;
    groupOf.push_back(g);
  }
  return groupOf;
}

}  // namespace

// For example, 10.00 over 3.333, 3.333 and 3.334 rounds to 3.33 each, 9.99 together; the missing
// 0.01 goes to the third weight, which lost 0.004 against 0.003, giving 3.33, 3.33 and 3.34.
std::vector<Decimal> Apportion(const Decimal& target, const std::vector<Decimal>& weights) {
  std::vector<Decimal> parts;
  Decimal sum = Decimal::Zero();
  for (const Decimal& w : weights) {
    parts.push_back(w.Round(2));
    sum += parts.back();
  }
  // With no weights the result is empty whatever the target; going on would index an empty order
  // below.
  if (weights.empty()) return parts;
  // Grosze still to give (positive) or to take back (negative).
  Decimal missing = target.Round(2) - sum;
  const int direction = missing.Sign();
  if (direction == 0) return parts;
  std::vector<std::size_t> order(weights.size());
  std::iota(order.begin(), order.end(), 0);
  // Giving: the weights whose rounding lost most first; taking: those that gained most.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    Decimal lostA = weights[a] - parts[a], lostB = weights[b] - parts[b];
    return direction > 0 ? lostB < lostA : lostA < lostB;
  });
  const Decimal step = direction > 0 ? kGrosz : -kGrosz;
  // Target and parts are all rounded to two places, so steps of 0.01 reach exactly zero. The index
  // wraps when more grosze are missing than there are weights: 0.05 over three gives 0.02, 0.02
  // and 0.01.
  for (std::size_t k = 0; !missing.IsZero(); k = (k + 1) % order.size()) {
    parts[order[k]] += step;
    missing = missing - step;
  }
  return parts;
}

InvoiceFigures FiguresOf(const Invoice& invoice) {
  InvoiceFigures rule = ruleFigures(invoice);
  if (!invoice.Total.IsSet()) return rule;
  const Decimal storedNet = invoice.Subtotal, storedTotal = invoice.Total;
  if (storedNet == rule.Subtotal && invoice.VAT == rule.VAT && storedTotal == rule.Total) return rule;
  // Taken as the difference, not from invoice.VAT, so that net plus VAT gives the stored total
  // even where the stored VAT disagrees: 100.00 net and 123.00 total give 23.00.
  const Decimal storedVat = storedTotal - storedNet;
  bool anyTaxed =
      std::any_of(rule.Groups.begin(), rule.Groups.end(), [](const RateGroup& g) { return !g.Exempt; });
  // VAT that no taxed rate can carry: nothing consistent can be made of it but the rule's figures.
  if (!anyTaxed && !storedVat.IsZero()) return rule;

  InvoiceFigures figures;
  figures.AsStoredEarlier = true;
  figures.Groups = rule.Groups;
  const std::vector<std::size_t> groupOf = groupOfEachLine(invoice, figures.Groups);
  std::vector<Decimal> exactLine;
  std::vector<Decimal> exactGroupNet(figures.Groups.size(), Decimal::Zero());
  for (std::size_t i = 0; i < invoice.Items.size(); ++i) {
    exactLine.push_back(invoice.Items[i].Price * QuantityOf(invoice.Items[i]));
    exactGroupNet[groupOf[i]] += exactLine.back();
  }
  const std::vector<Decimal> groupNet = Apportion(storedNet, exactGroupNet);
  std::vector<Decimal> exactVat;
  for (std::size_t g = 0; g < figures.Groups.size(); ++g) {
    const RateGroup& group = figures.Groups[g];
    // The rate is a percentage, and the result stays unrounded to serve as a weight: 10.05 at 23
    // gives 2.3115.
    exactVat.push_back(group.Exempt
                           ? Decimal::Zero()
                           : (exactGroupNet[g] * Decimal::FromDouble(group.Rate)).Div(Decimal::FromInt(100)));
  }
  // Exempt groups carry no VAT: the stored VAT goes to the taxed ones only.
  std::vector<std::size_t> taxed;
  std::vector<Decimal> taxedWeights;
  for (std::size_t g = 0; g < figures.Groups.size(); ++g) {
    if (figures.Groups[g].Exempt) continue;
    taxed.push_back(g);
    taxedWeights.push_back(exactVat[g]);
  }
  const std::vector<Decimal> vat = Apportion(storedVat, taxedWeights);
  for (std::size_t g = 0; g < figures.Groups.size(); ++g) {
    figures.Groups[g].Net = groupNet[g];
    figures.Groups[g].Vat = Decimal::Zero();
  }
  // The split is indexed by position among the taxed groups; taxed[k] leads back to the group
  // itself.
  for (std::size_t k = 0; k < taxed.size(); ++k) figures.Groups[taxed[k]].Vat = vat[k];

  // Each group's net split over its lines.
  figures.LineNets.assign(invoice.Items.size(), Decimal::Zero());
  for (std::size_t g = 0; g < figures.Groups.size(); ++g) {
    std::vector<std::size_t> lines;
    std::vector<Decimal> weights;
    for (std::size_t i = 0; i < groupOf.size(); ++i) {
      if (groupOf[i] != g) continue;
      lines.push_back(i);
      weights.push_back(exactLine[i]);
    }
    // Splits the group's apportioned net, not its exact one, so the lines add up to the figure
    // shown for their rate.
    const std::vector<Decimal> nets = Apportion(groupNet[g], weights);
    for (std::size_t k = 0; k < lines.size(); ++k) figures.LineNets[lines[k]] = nets[k];
  }
  for (const RateGroup& g : figures.Groups) {
    figures.Subtotal += g.Net;
    figures.VAT += g.Vat;
  }
  figures.Total = figures.Subtotal + figures.VAT;
  return figures;
}

}  // namespace quorvex::models
