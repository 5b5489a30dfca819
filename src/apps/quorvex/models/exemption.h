#pragma once
// The legal basis of an exempt sale. A seller that is not a VAT payer is exempt as a whole, by
// default under the small-business exemption (art. 113 ust. 1 of the VAT act); a VAT payer's exempt
// supply (a zw line) is exempt under the supply's own provision (art. 43 ust. 1 pkt 29 lit. a, say),
// never under art. 113.

#include <string>
#include <string_view>

#include "apps/quorvex/models/invoice.h"

namespace quorvex::models {

// The small-business exemption as printed when a plain invoice names no basis.
inline constexpr std::string_view kSmallBusinessExemption =
    "art. 113 ust. 1 ustawy z dnia 11 marca 2004 r. o podatku od towarów i usług";

// Whether the text names art. 113 (the small-business exemption): "art. 113 ust. 1 …", "Art.113".
bool IsSmallBusinessExemption(std::string_view basis);

// The basis of the invoice's exempt sales: its own; else the seller's from the settings; else, for a
// plain invoice, the small-business exemption. A VAT invoice never takes art. 113 from the settings:
// it then has no basis (""), and one must be named on the invoice.
std::string ExemptionBasisOf(const Invoice& invoice, std::string_view sellerBasis);

}  // namespace quorvex::models
