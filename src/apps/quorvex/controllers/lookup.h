#pragma once
// What the catalogue look-ups share: the "limit" parameter.

#include <cstdint>
#include <optional>

#include "platform/http/context.h"

namespace quorvex::program {

inline constexpr int64_t kDefaultLookupLimit = 10;

// The query parameter "limit": 10 when absent or empty; nothing when it is not a whole decimal number
// (an optional sign and digits).
std::optional<int64_t> LookupLimit(const http::Context& ctx);

}  // namespace quorvex::program
