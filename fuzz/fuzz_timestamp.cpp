// The reader of stored times: any text is read as a time or refused with an exception of the standard
// library, and a time read writes out as text that reads back as the same instant.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "platform/storage/timestamp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvex::storage;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Timestamp read;
  try {
    read = ParseTimestamp(input);
  } catch (const std::runtime_error&) {
    return 0;
  }
  const std::string written = FormatTimestamp(read);
  if (!(ParseTimestamp(written) == read)) __builtin_trap();
  (void)MomentText(read);
  return 0;
}
