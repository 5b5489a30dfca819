/*
 * Converts decimals between JSON and their exact text, and bounds what is accepted on the way in.
 * Reading parses into a temporary, checks its range and only then assigns, so a throw leaves the
 * caller's value untouched.
 */
#include "platform/money/decimal_json.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace quorvex::money {

void RequireInputRange(const Decimal& value) {
  // Zero has no significant digit to measure, so it passes whatever its exponent.
  if (value.IsZero()) return;
  std::string digits = value.CoefficientDigits();
  int64_t exponent = value.exponent();
  // Trailing zeros move into the exponent: 12.500, held as 12500 with exponent -3, becomes 125
  // with exponent -1 and counts one fraction digit.
  const std::size_t significant = digits.find_last_not_of('0') + 1;
  exponent += static_cast<int64_t>(digits.size() - significant);
  digits.resize(significant);
  // Exponent plus digit count is the length of the integer part: 1e15 gives 15 + 1 = 16 and is
  // refused, while fifteen nines give 15 and pass.
  if (exponent + static_cast<int64_t>(digits.size()) > kLargestIntegerDigits) {
    throw DecimalError(fmt::format("must be less than 1e{} in magnitude", kLargestIntegerDigits));
  }
  if (-exponent > kMostFractionDigits) {
    throw DecimalError(fmt::format("must have at most {} digits after the point", kMostFractionDigits));
  }
}

void to_json(nlohmann::json& j, const Decimal& value) { j = value.String(); }

void from_json(const nlohmann::json& j, Decimal& value) {
  if (j.is_null()) {
    value = Decimal();
    return;
  }
  Decimal read;
  if (j.is_string()) {
    read = Decimal::FromString(j.get_ref<const std::string&>());
  } else if (j.is_number_integer()) {
    // dump() keeps every digit of 64-bit integers, signed or not.
    read = Decimal::FromString(j.dump());
  } else if (j.is_number_float()) {
    read = Decimal::FromDouble(j.get<double>());
  } else {
    throw DecimalError("can't convert " + std::string(j.type_name()) + " to decimal");
  }
  RequireInputRange(read);
  value = std::move(read);
}

}  // namespace quorvex::money
