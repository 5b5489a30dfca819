// The translation reader: any bytes either give a phrase table or the start-up error, nothing else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "i18n/i18n.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    auto table = quorvex::i18n::parseTranslations(input);
    for (const auto& [key, text] : table) (void)key.size(), (void)text.size();
  } catch (const quorvex::i18n::TranslationError&) {
  }
  return 0;
}
