#pragma once
// The rule texts of amounts, shared by invoice lines and catalogue products (the rules themselves are
// registered with the program's validation).

#include <string_view>

namespace quorvex::models {

// A quantity above 0 and below a billion, with up to 4 decimal places.
inline constexpr std::string_view kQuantityRules = "required,amount_gt=0,amount_lt=1000000000,decimals=4";
// A net unit price of 0 or more below 10^12, with up to 2 decimal places (whole grosze).
inline constexpr std::string_view kPriceRules =
    "required,numeric,amount_gte=0,amount_lt=1000000000000,decimals=2";
// A VAT rate from 0 to 100 %, with up to 2 decimal places; may be left out. (A catalogue product's.)
inline constexpr std::string_view kVatRateRules = "omitempty,amount_gte=0,amount_lte=100,decimals=2";
// The rate of an invoice line: one of the rates of the law (rule "vat_rate", models/vat_rates.h); may be
// left out (a zw line).
inline constexpr std::string_view kLineVatRateRules = "omitempty,vat_rate";

}  // namespace quorvex::models
