/*
 * Reads the "id" path parameter as a number; callers cannot tell a missing id from a literal "0".
 */
#include "platform/http/path_id.h"

#include "utils/log.h"
#include "utils/text/whole_number.h"

namespace quorvex::http {

int64_t ParseId(const Context& ctx) {
  const std::string_view text = ctx.Param("id");
  if (text.empty()) return 0;
  const auto id = utils::ParseWholeNumber(text);
  if (!id) throw IdParseError();
  Printf("{}\n", *id);
  return *id;
}

}  // namespace quorvex::http
