#pragma once
// GET /api/v1/customer/by: customers whose NIP and/or name contain the texts typed so far.

#include "platform/http/context.h"

namespace quorvex::program {

// "nip" and "name" are matched with LIKE '%text%' as bound values (% and _ typed by the user act as
// wildcards); "limit" caps the list (default 10, negative: no cap). Answers 200 {"data": [...]}, or
// 400 {"status": "Limit must be the number type."} / {"status": "Specify nip or name"}.
void CustomerBy(http::Context& ctx);

}  // namespace quorvex::program
