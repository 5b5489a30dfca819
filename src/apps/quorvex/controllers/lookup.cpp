/*
 * Reads the "limit" parameter, keeping an absent one (the default) apart from an unreadable one
 * (no value).
 */
#include "apps/quorvex/controllers/lookup.h"

#include "utils/text/whole_number.h"

namespace quorvex::program {

std::optional<int64_t> LookupLimit(const http::Context& ctx) {
  const std::string text = ctx.Query("limit");
  if (text.empty()) return kDefaultLookupLimit;
  return utils::ParseWholeNumber(text);
}

}  // namespace quorvex::program
