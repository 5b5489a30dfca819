#pragma once
// The figures of a stored invoice as every document of it shows them: each line's net value, the net
// and VAT of each rate, and the amount due, such that the lines add up to their rate's net, and the
// rates' net plus VAT add up to the stored Total.
//
// An invoice saved by this version carries the totals of the one rounding rule (invoice_totals.h), so
// its figures are exactly those of the rule. An invoice saved by an earlier version keeps the totals
// it was stored with, which the rule may miss by a grosz or more (earlier versions rounded only the
// three totals); its figures are then the exact, unrounded values apportioned to whole grosze so that
// they add up to the stored Subtotal and Total (the largest remainders get the odd grosze).

#include <vector>

#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/invoice_totals.h"
#include "platform/money/decimal.h"

namespace quorvex::models {

struct InvoiceFigures {
  std::vector<money::Decimal> LineNets;  // one per line of Items, in order, in whole grosze
  // One per distinct (rate, exemption), in the order of the first line of each; Net = the sum of its
  // lines' LineNets, Vat in whole grosze (zero for an exempt group).
  std::vector<RateGroup> Groups;
  money::Decimal Subtotal = money::Decimal::Zero();  // Σ Net
  money::Decimal VAT = money::Decimal::Zero();       // Σ Vat
  money::Decimal Total = money::Decimal::Zero();     // Subtotal + VAT: the stored Total
  bool AsStoredEarlier = false;  // the stored totals differ from the rule's and were apportioned
};

// The figures of the invoice as stored (see above). An invoice whose totals were never computed
// (Total unset) gets the figures of the rule.
InvoiceFigures FiguresOf(const Invoice& invoice);

// Splits `target` (whole grosze) into one amount per weight, each within a grosz or so of its weight
// rounded to the grosz, together exactly `target`: the weights rounded half away from zero, then the
// grosze still missing (or over) go one by one to the weights whose rounding lost (or gained) most.
std::vector<money::Decimal> Apportion(const money::Decimal& target,
                                      const std::vector<money::Decimal>& weights);

}  // namespace quorvex::models
