/*
 * Checks text with scanners that read bytes from left to right, without locale or regular
 * expressions. The e-mail check chains them over one position: each part scanner starts at pos,
 * moves it past what it accepted and leaves the next character to the caller. A scanner that
 * returns false may have moved pos already, so its caller gives up at once. Non-ASCII bytes in an
 * address go through the UTF-8 decoder, whereas the code point count only looks at byte patterns.
 */
#include "platform/validation/rules.h"

#include <cstdint>
#include <cstring>

namespace quorvex::validation {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the UTF-8 sequence of a non-ASCII code point at text[i], or 0 when it is not valid
// UTF-8 (overlong forms, surrogates and values above U+10FFFF included).
std::size_t utf8Sequence(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length;
  uint32_t cp;
  // C0 and C1 could only begin overlong two-byte forms, so they are left out here and length 2
  // needs no minimum check below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) || cp > 0x10FFFF) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return length;
}

bool isAtext(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c)) return true;
  // strchr also finds the terminating zero of its list, so without the first test a NUL byte would
  // count as an atom character.
  return c != '\0' && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
}

// One or more atoms joined by single points, starting at pos; advances pos past it.
bool dotAtom(std::string_view text, std::size_t& pos) {
  // Tells whether the current atom has a character yet, which refuses ".a", "a..b" and, at the
  // final return, "a.".
  bool atomHasChars = false;
  while (pos < text.size()) {
    const char c = text[pos];
    if (isAtext(c)) {
      ++pos;
      atomHasChars = true;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t n = utf8Sequence(text, pos);
      if (n == 0) return false;
      pos += n;
      atomHasChars = true;
    } else if (c == '.') {
      if (!atomHasChars) return false;
      ++pos;
      atomHasChars = false;
    } else {
      break;
    }
  }
  return atomHasChars;
}

// A quoted string: DQUOTE *([WSP] (qtext / quoted-pair)) [WSP] DQUOTE.
bool quotedString(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || text[pos] != '"') return false;
  ++pos;
  while (pos < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c == '"') {
      ++pos;
      return true;
    }
    // Handled before the general range, which contains the backslash: both characters are skipped
    // together, so an escaped quote does not close the string.
    if (c == '\\') {
      if (pos + 1 >= text.size()) return false;
      const unsigned char quoted = static_cast<unsigned char>(text[pos + 1]);
      if (quoted >= 0x80) {
        const std::size_t n = utf8Sequence(text, pos + 1);
        if (n == 0) return false;
        pos += 1 + n;
      } else if ((quoted >= 0x21 && quoted <= 0x7E) || quoted == ' ' || quoted == '\t') {
        pos += 2;
      } else {
        return false;
      }
    } else if (c >= 0x80) {
      const std::size_t n = utf8Sequence(text, pos);
      if (n == 0) return false;
      pos += n;
    } else if ((c >= 0x21 && c <= 0x7E) || c == ' ' || c == '\t') {
      ++pos;
    } else {
      return false;
    }
  }
  return false;
}

// A domain literal: "[" *dtext "]", dtext being printable ASCII other than "[", "]" and "\".
bool domainLiteral(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || text[pos] != '[') return false;
  ++pos;
  while (pos < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c == ']') {
      ++pos;
      return true;
    }
    if (c >= 0x80) {
      const std::size_t n = utf8Sequence(text, pos);
      if (n == 0) return false;
      pos += n;
    } else if (c >= 0x21 && c <= 0x7E && c != '[' && c != '\\') {
      ++pos;
    } else {
      return false;
    }
  }
  return false;
}

}  // namespace

bool IsNumericText(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t digits = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  // No digit after the optional sign: "", "+" and ".5" end here.
  if (i == digits) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const std::size_t fraction = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    if (i == fraction) return false;
  }
  return i == text.size();
}

bool IsEmailAddress(std::string_view text) {
  std::size_t pos = 0;
  // With a local part and a domain of three bytes each, pos goes from 0 to 3, to 4 after the "@",
  // and must end at 7.
  const bool local = !text.empty() && text[0] == '"' ? quotedString(text, pos) : dotAtom(text, pos);
  if (!local || pos >= text.size() || text[pos] != '@') return false;
  ++pos;
  const bool domain = pos < text.size() && text[pos] == '[' ? domainLiteral(text, pos) : dotAtom(text, pos);
  return domain && pos == text.size();
}

std::size_t CodePointCount(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    // Bytes of the form 10xxxxxx continue a character, so C3 A9 counts once; validity is not
    // checked.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace quorvex::validation
