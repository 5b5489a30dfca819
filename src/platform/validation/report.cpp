/*
 * Lets nlohmann::json convert a failed rule implicitly, by finding this overload through its
 * argument's namespace.
 */
#include "platform/validation/report.h"

#include <nlohmann/json.hpp>

namespace quorvex::validation {

void to_json(nlohmann::json& j, const ErrorResponse& e) {
  j = nlohmann::json{{"field", e.Field}, {"validation", e.Validation}, {"value", e.Value}};
}

}  // namespace quorvex::validation
