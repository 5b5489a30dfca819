#include "platform/money/decimal_json.h"

#include <nlohmann/json.hpp>

namespace quorvex::money {

void to_json(nlohmann::json& j, const Decimal& value) { j = value.String(); }

void from_json(const nlohmann::json& j, Decimal& value) {
  if (j.is_null()) {
    value = Decimal();
  } else if (j.is_string()) {
    value = Decimal::FromString(j.get_ref<const std::string&>());
  } else if (j.is_number_integer()) {
    // dump() keeps every digit of 64-bit integers, signed or not.
    value = Decimal::FromString(j.dump());
  } else if (j.is_number_float()) {
    value = Decimal::FromDouble(j.get<double>());
  } else {
    throw DecimalError("can't convert " + j.dump() + " to decimal");
  }
}

}  // namespace quorvex::money
