#pragma once
// The text checks behind the built-in rules, usable on their own.

#include <string_view>

namespace quorvex::validation {

// An optional "+" or "-", one or more digits, and optionally a point followed by one or more digits.
bool IsNumericText(std::string_view text);

// A syntactically valid e-mail address: an address in the form of RFC 5322 (a dot-atom or quoted local part,
// "@", a dot-atom domain or a bracketed domain literal), without comments or folding white space,
// with letters outside ASCII allowed wherever ASCII letters are (RFC 6532). Refuses invalid UTF-8.
bool IsEmailAddress(std::string_view text);

// The number of Unicode code points of UTF-8 text.
std::size_t CodePointCount(std::string_view text);

}  // namespace quorvex::validation
