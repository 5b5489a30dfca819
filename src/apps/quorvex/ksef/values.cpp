/*
 * Brings single values into the form a KSeF document needs, working on text and decimal digits
 * without floating point. TokenText is the base for typed text: it decodes each character to
 * validate it, and CountryCode passes its input through it before comparing anything. CodePoints
 * only counts bytes, so it relies on text already known to be valid, such as TokenText's result.
 * Unusable text is answered with an empty optional, and no state is kept between calls.
 */
#include "apps/quorvex/ksef/values.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quorvex::ksef {

namespace {

// Decodes one UTF-8 sequence at text[i]; returns its code point and advances i, or -1 when invalid.
long decodeUtf8(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  int extra;
  long cp;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return -1;
  }
  // The last continuation byte is at i + extra, so that index must lie inside the text. A sequence
  // cut off by the end of the text is refused here, before any byte beyond it is read.
  if (i + extra >= text.size()) return -1;
  for (int k = 1; k <= extra; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return -1;
    // Each continuation byte adds six bits: "ą" is C4 85, so 0x04 shifted by six and joined with
    // 0x05 gives 0x105.
    cp = (cp << 6) | (b & 0x3F);
  }
  // The smallest code point that needs the given number of continuation bytes. It refuses overlong
  // forms: C0 AF would decode to 0x2F, below 0x80. Entry 0 only fills the index, as one-byte
  // characters have returned already.
  static constexpr long kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += extra + 1;
  return cp;
}

// ISO 3166-1 alpha-2, with XI (Northern Ireland) and XK (Kosovo), which the tax forms use too.
constexpr std::string_view kCountryCodes =
    "AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ BR BS BT BV "
    "BW BY BZ CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CW CX CY CZ DE DJ DK DM DO DZ EC EE EG EH ER ES "
    "ET FI FJ FK FM FO FR GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW GY HK HM HN HR HT HU ID IE "
    "IL IM IN IO IQ IR IS IT JE JM JO JP KE KG KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY "
    "MA MC MD ME MF MG MH MK ML MM MN MO MP MQ MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU "
    "NZ OM PA PE PF PG PH PK PL PM PN PR PS PT PW PY QA RE RO RS RU RW SA SB SC SD SE SG SH SI SJ SK SL SM "
    "SN SO SR SS ST SV SX SY SZ TC TD TF TG TH TJ TK TL TM TN TO TR TT TV TW TZ UA UG UM US UY UZ VA VC VE "
    "VG VI VN VU WF WS YE YT ZA ZM ZW XI XK";

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::string> TokenText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pendingBlank = false;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    long cp = decodeUtf8(text, i);
    if (cp < 0 || cp == 0xFFFE || cp == 0xFFFF) return std::nullopt;
    if (cp == ' ' || cp == '\t' || cp == '\r' || cp == '\n') {
      // A blank is only remembered here and written before the next visible character. Blanks at
      // the start are dropped because out is still empty, and those at the end are never written:
      // " a \t b " gives "a b".
      pendingBlank = !out.empty();
      continue;
    }
    // Tab, CR and LF were handled above, so only forbidden control characters are left below 0x20.
    if (cp < 0x20) return std::nullopt;
    if (pendingBlank) out.push_back(' ');
    pendingBlank = false;
    out.append(text.substr(start, i - start));
  }
  return out;
}

std::size_t CodePoints(std::string_view utf8) {
  // Counts the bytes that are not continuation bytes: "zł" has three bytes, one of them 10xxxxxx,
  // so the answer is 2.
  return static_cast<std::size_t>(std::count_if(
      utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string FixedText(const money::Decimal& value, int places) {
  const money::Decimal rounded = value.Round(places);
  // The sign is read after rounding, so that -0.004 with two places, now zero, gets no minus.
  const bool negative = rounded.Sign() < 0;
  // The digits of the coefficient scaled to exactly `places` after the point (Round leaves none below).
  std::string digits = rounded.CoefficientDigits();
  if (!rounded.IsZero())
    digits.append(static_cast<std::size_t>(std::max(0, rounded.exponent() + places)), '0');
  // Pads on the left so that at least one digit stays before the point: 0.05 with two places has
  // the digits "5", becomes "005" and is split into "0" and "05".
  if (digits.size() <= static_cast<std::size_t>(places)) digits.insert(0, places + 1 - digits.size(), '0');
  std::string out = negative ? "-" : "";
  out += digits.substr(0, digits.size() - places);
  if (places > 0) out += "." + digits.substr(digits.size() - places);
  return out;
}

bool FitsDigits(const money::Decimal& value, int intDigits, int fracDigits) {
  std::string text = value.String();
  // The sign takes no digit position: -12.5 counts as two digits and one.
  if (!text.empty() && text[0] == '-') text.erase(0, 1);
  std::size_t point = text.find('.');
  std::size_t whole = point == std::string::npos ? text.size() : point;
  std::size_t fraction = point == std::string::npos ? 0 : text.size() - point - 1;
  return whole <= static_cast<std::size_t>(intDigits) && fraction <= static_cast<std::size_t>(fracDigits);
}

std::optional<std::string> CountryCode(std::string_view typed) {
  std::optional<std::string> token = TokenText(typed);
  if (!token) return std::nullopt;
  std::string name = lower(*token);
  static constexpr std::array<std::string_view, 5> kPoland = {"", "polska", "poland", "rzeczpospolita polska",
                                                              "польща"};
  if (std::find(kPoland.begin(), kPoland.end(), name) != kPoland.end()) return "PL";
  // The size is in bytes, so a single two-byte letter gets past this test and is then simply not
  // found in the list.
  if (token->size() != 2) return std::nullopt;
  std::string code = {static_cast<char>(std::toupper(static_cast<unsigned char>((*token)[0]))),
                      static_cast<char>(std::toupper(static_cast<unsigned char>((*token)[1])))};
  // Walks the list in steps of three, two letters and a blank. New codes must keep exactly one
  // blank between them, also where two string literals join, or every later code is missed.
  for (std::size_t at = 0; at + 2 <= kCountryCodes.size(); at += 3) {
    if (kCountryCodes.substr(at, 2) == code) return code;
  }
  return std::nullopt;
}

}  // namespace quorvex::ksef
