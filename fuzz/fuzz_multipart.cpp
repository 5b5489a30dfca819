// The multipart/form-data reader: the first line of the input is the Content-Type value, the rest is
// the body. Any bytes give parts or FormError, and the parts never hold more bytes than the body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/http/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto newline = input.find('\n');
  std::string_view contentType = input.substr(0, newline);
  std::string_view body = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  (void)quorvex::http::MediaType(contentType);
  try {
    auto boundary = quorvex::http::MultipartBoundary(contentType);
    auto parts = quorvex::http::ParseMultipart(body, boundary);
    if (parts.size() > quorvex::http::kMaxFormParts) __builtin_trap();
    std::size_t total = 0;
    for (const auto& part : parts) total += part.data.size();
    if (total > body.size()) __builtin_trap();
    (void)quorvex::http::FindFile(parts, "uploadField");
    (void)quorvex::http::FormFields(parts);
  } catch (const quorvex::http::FormError&) {
  }
  return 0;
}
