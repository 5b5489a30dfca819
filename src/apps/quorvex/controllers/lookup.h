#pragma once
// What the catalogue look-ups share: the "limit" parameter and the "contains" pattern.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/http/context.h"

namespace quorvex::app {

inline constexpr int64_t kDefaultLookupLimit = 10;

// The query parameter "limit": 10 when absent or empty; nothing when it is not a whole decimal number
// (an optional sign and digits).
std::optional<int64_t> LookupLimit(const http::Context& ctx);

// The LIKE pattern "contains text": the text between two percent signs, its own % and _ left as
// wildcards.
inline std::string ContainsPattern(const std::string& text) { return "%" + text + "%"; }

}  // namespace quorvex::app
