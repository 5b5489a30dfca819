#pragma once
// The one place where failures become answers: {"error": {"message": text}} with the failure's own
// HTTP status; a body that does not decode gets the 400 validation answer naming the field; a
// database that cannot serve (disk full, read-only, damaged) gets 503 {"message": text in the user's
// language}; anything else 500 "Internal Server Error" (the text is logged, never shown).

#include <exception>

#include "platform/http/context.h"

namespace quorvex::app {

void ErrorsHandler(http::Context& ctx, std::exception_ptr error);

}  // namespace quorvex::app
