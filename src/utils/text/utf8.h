#pragma once
// UTF-8 checks for text that comes from outside (request bodies) or from the database file.

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvex::utf8 {

// The byte offset of the first byte that does not start a well-formed UTF-8 sequence (RFC 3629:
// overlong forms, surrogates and code points above U+10FFFF refused), or nothing for valid text.
std::optional<std::size_t> FirstInvalidByte(std::string_view text);

inline bool IsValid(std::string_view text) { return !FirstInvalidByte(text).has_value(); }

}  // namespace quorvex::utf8
