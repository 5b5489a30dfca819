#include "platform/validation/texts.h"

namespace quorvex::validation {

bool PrintableText(std::string_view text, bool multiline) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 && !(multiline && (byte == '\n' || byte == '\r' || byte == '\t'))) return false;
    if (byte == 0x7F) return false;
    const auto next = [&](std::size_t k) {
      return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
    };
    // C1 controls: C2 80 to C2 9F.
    if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) return false;
    // U+202A to U+202E: E2 80 AA to E2 80 AE; U+2066 to U+2069: E2 81 A6 to E2 81 A9.
    if (byte == 0xE2 && next(1) == 0x80 && next(2) >= 0xAA && next(2) <= 0xAE) return false;
    if (byte == 0xE2 && next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9) return false;
  }
  return true;
}

bool NamesRule(std::string_view rules, std::string_view name) {
  while (!rules.empty()) {
    const std::size_t comma = rules.find(',');
    std::string_view item = rules.substr(0, comma);
    item = item.substr(0, item.find('='));
    if (item == name) return true;
    if (comma == std::string_view::npos) break;
    rules.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace quorvex::validation
