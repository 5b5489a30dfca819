/*
 * Reads a request's id parameter as a signed 64-bit number and prints each accepted one to
 * standard output.
 */
#include "utils/util.h"

#include <charconv>
#include <string>

#include "utils/log.h"

namespace quorvex::utils {

int64_t ParseId(const http::Context& ctx) {
  std::string_view text = ctx.Param("id");
  // Empty text gives 0 without printing, so callers cannot tell it from an id of "0".
  if (text.empty()) return 0;
  std::string_view digits = text;
  if (digits.front() == '+') {
    digits.remove_prefix(1);  // from_chars takes "-" but not "+"
    if (!digits.empty() && digits.front() == '-') throw IdParseError();
  }
  int64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) throw IdParseError();
  Printf("{}\n", id);
  return id;
}

}  // namespace quorvex::utils
