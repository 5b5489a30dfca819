#pragma once
// Whole decimal numbers as people and addresses write them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvex::utils {

// The number the text writes: an optional sign ("+" or "-") followed by decimal digits only, within
// 64 bits; nothing for anything else (an empty text, blanks, letters, "+-1", a number beyond 64 bits).
std::optional<int64_t> ParseWholeNumber(std::string_view text);

}  // namespace quorvex::utils
