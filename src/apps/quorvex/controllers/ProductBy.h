#pragma once
// GET /api/v1/product/by: products whose name contains the text typed so far.

#include "platform/http/context.h"

namespace quorvex::program {

// "name" is matched with LIKE '%text%' as a bound value; "limit" as for CustomerBy. Answers 200
// {"data": [...]}, or 400 {"status": "Limit must be the number type."} / {"status": "Specify name of
// product"}.
void ProductBy(http::Context& ctx);

}  // namespace quorvex::program
