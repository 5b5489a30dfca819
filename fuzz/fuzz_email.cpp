// The e-mail rule: any bytes are judged without failing, and an address it passes is valid UTF-8 with an
// "@" that has text on both sides.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/validation/rules.h"
#include "utils/text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!quorvex::validation::IsEmailAddress(input)) return 0;
  if (!quorvex::utf8::IsValid(input)) __builtin_trap();
  const auto at = input.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == input.size()) __builtin_trap();
  return 0;
}
