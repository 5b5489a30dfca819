// The router's path matching: the program's route patterns against any request path, and any pattern
// text against a fixed set of paths. Matching must never fail or hand back a parameter that is not a
// piece of the path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/router.h"

namespace {

const quorvex::http::PathPattern* patterns() {
  static const quorvex::http::PathPattern table[] = {
      quorvex::http::PathPattern("/api/healthchecker"),   quorvex::http::PathPattern("/api/v1/invoice/:id?"),
      quorvex::http::PathPattern("/api/v1/customer/by"),  quorvex::http::PathPattern("/:page?/:id?"),
      quorvex::http::PathPattern("/upload/:name/:file?"),
  };
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  for (int i = 0; i < 5; ++i) {
    auto params = patterns()[i].Match(input);
    if (!params) continue;
    for (const auto& [name, value] : *params) {
      if (!value.empty() && input.find(value) == std::string_view::npos) __builtin_trap();
    }
  }
  for (auto segment : quorvex::http::SplitPath(input)) {
    if (segment.empty() || segment.find('/') != std::string_view::npos) __builtin_trap();
  }

  // The same bytes as a pattern, matched against itself and a few paths.
  quorvex::http::PathPattern pattern(input);
  (void)pattern.Match(input);
  (void)pattern.Match("/");
  (void)pattern.Match("/invoice/12");
  (void)pattern.Match("/a/b/c/d");
  return 0;
}
