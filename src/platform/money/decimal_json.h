#pragma once
// JSON form of Decimal: written as a string holding its text ("12.5"); read from a string or a bare
// number. JSON null is never handed to from_json by the record reader, so it leaves a field unset.

#include <nlohmann/json_fwd.hpp>

#include "platform/money/decimal.h"

namespace quorvex::money {

// Bounds of a decimal taken from a request: less than 10^15 in magnitude and at most 20 digits after
// the point (trailing zeros not counted). Wider values could not be stored or summed as finite
// numbers, and a huge exponent would make a huge text.
inline constexpr int kLargestIntegerDigits = 15;
inline constexpr int kMostFractionDigits = 20;

// Throws DecimalError naming the bound the value exceeds.
void RequireInputRange(const Decimal& value);

void to_json(nlohmann::json& j, const Decimal& value);
// Throws DecimalError for a string that is not a number, for a value outside RequireInputRange and
// for any other JSON kind than a string or number (null gives the unset Decimal).
void from_json(const nlohmann::json& j, Decimal& value);

}  // namespace quorvex::money
