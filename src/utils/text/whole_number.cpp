/*
 * Parses the whole text as one signed decimal number, taking off a leading plus first.
 */
#include "utils/text/whole_number.h"

#include <charconv>

namespace quorvex::utils {

std::optional<int64_t> ParseWholeNumber(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);  // from_chars takes "-" but not "+"
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // For "12a" parsing stops at the a, so end falls short and the text is refused.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace quorvex::utils
