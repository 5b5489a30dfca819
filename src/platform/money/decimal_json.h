#pragma once
// JSON form of Decimal: written as a string holding its text ("12.5"); read from a string or a bare
// number. JSON null is never handed to from_json by the record reader, so it leaves a field unset.

#include <nlohmann/json_fwd.hpp>

#include "platform/money/decimal.h"

namespace quorvex::money {

void to_json(nlohmann::json& j, const Decimal& value);
// Throws DecimalError for a string that is not a number and for any other JSON kind than a string or
// number (null gives the unset Decimal).
void from_json(const nlohmann::json& j, Decimal& value);

}  // namespace quorvex::money
