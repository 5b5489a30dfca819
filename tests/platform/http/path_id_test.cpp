// ParseId: the path parameter "id" as a whole number, 0 when absent, an error otherwise.
#include "platform/http/path_id.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorvex::http {
namespace {

// A null id leaves the parameter unset, which is a different case from an empty one though both
// give 0. An error becomes nullopt, since 0 is a valid result.
std::optional<int64_t> parse(const char* id) {
  Request req;
  Response res;
  Context ctx(req, res);
  if (id != nullptr) ctx.SetParams({{"id", id}});
  try {
    return ParseId(ctx);
  } catch (const IdParseError& e) {
    EXPECT_STREQ(e.what(), "id parse error");
    return std::nullopt;
  }
}

TEST(ParseId, Table) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {nullptr, 0},
      {"", 0},
      {"7", 7},
      {"007", 7},
      {"+7", 7},
      {"-7", -7},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"7abc", std::nullopt},
      {"abc", std::nullopt},
      {" 7", std::nullopt},
      {"7.0", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-7", std::nullopt},
      {"0x10", std::nullopt},
  };
  // The range ends at INT64_MAX: one more is an error, not a wrapped or clamped number. One
  // leading sign is allowed; blanks and trailing text are not.
  for (auto [id, expected] : cases) EXPECT_EQ(parse(id), expected) << (id ? id : "(absent)");
}

}  // namespace
}  // namespace quorvex::http
