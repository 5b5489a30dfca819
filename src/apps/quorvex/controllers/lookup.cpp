#include "apps/quorvex/controllers/lookup.h"

#include <charconv>

namespace quorvex::app {

std::optional<int64_t> LookupLimit(const http::Context& ctx) {
  const std::string text = ctx.Query("limit");
  if (text.empty()) return kDefaultLookupLimit;
  std::string_view digits = text;
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') return std::nullopt;
  }
  int64_t limit = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), limit);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return limit;
}

}  // namespace quorvex::app
