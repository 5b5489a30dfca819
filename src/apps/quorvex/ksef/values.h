#pragma once
// Forms of single values in a KSeF document: texts as XML tokens, amounts with fixed decimals,
// country codes.

#include <optional>
#include <string>
#include <string_view>

#include "platform/money/decimal.h"

namespace quorvex::ksef {

// The text as an XML token: every run of white space (blank, tab, CR, LF) becomes one blank and none
// is left at either end. Nothing when the text is not valid UTF-8 or holds a character that XML 1.0
// does not allow (control characters other than tab, CR and LF; U+FFFE, U+FFFF).
std::optional<std::string> TokenText(std::string_view text);

// The number of Unicode code points of valid UTF-8 text (the unit of the schema's lengths).
std::size_t CodePoints(std::string_view utf8);

// Plain text with exactly `places` decimals, rounded half away from zero: 5 → "5.00",
// -0.004 → "0.00" (zero never carries a sign).
std::string FixedText(const money::Decimal& value, int places);

// Whether the value, written in plain text without trailing fractional zeros, has at most
// `intDigits` digits before the point and `fracDigits` after it.
bool FitsDigits(const money::Decimal& value, int intDigits, int fracDigits);

// The ISO 3166 two-letter code of a country typed by the user: empty text and the names of Poland
// give "PL"; a known two-letter code is accepted in any case. Nothing for anything else.
std::optional<std::string> CountryCode(std::string_view typed);

}  // namespace quorvex::ksef
