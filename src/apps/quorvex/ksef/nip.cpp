/*
 * Reduces a typed NIP to its bare digits in one pass: leading blanks and one "PL" in either case
 * are skipped, then separators are dropped, and another character refuses the text.
 */
#include "apps/quorvex/ksef/nip.h"

namespace quorvex::ksef {

std::optional<std::string> NormalizeNip(std::string_view text) {
  std::string digits;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (text.size() - i >= 2 && (text[i] == 'P' || text[i] == 'p') &&
      (text[i + 1] == 'L' || text[i + 1] == 'l')) {
    i += 2;
  }
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '-') continue;
    if (c < '0' || c > '9') return std::nullopt;
    digits.push_back(c);
  }
  if (digits.size() != 10 || digits[0] == '0' || (digits[1] == '0' && digits[2] == '0')) return std::nullopt;
  return digits;
}

}  // namespace quorvex::ksef
