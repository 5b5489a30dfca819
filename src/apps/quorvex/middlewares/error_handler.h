#pragma once
// The one place where failures become answers: {"error": {"message": text}} with the failure's own
// HTTP status; a refused field or a body that does not decode as 400 with the validation report, 409
// with the text in the interface language for a change of an issued invoice, a database that cannot
// serve (disk full, read-only, damaged) as 503 {"message": text in the user's language}, anything else
// 500 "Internal Server Error" (the text is logged, never shown to the client).

#include <exception>

#include "platform/http/context.h"

namespace quorvex::program {

void ErrorsHandler(http::Context& ctx, std::exception_ptr error);

}  // namespace quorvex::program
