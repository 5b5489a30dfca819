#pragma once
// Reading the path parameter "id" of the API routes.

#include <cstdint>
#include <stdexcept>

#include "platform/http/context.h"

namespace quorvex::http {

// The path parameter "id" is not a whole decimal number.
class IdParseError : public std::runtime_error {
 public:
  IdParseError() : std::runtime_error("id parse error") {}
};

// The path parameter "id" as a whole number: 0 when it is absent or empty; an optional sign and decimal
// digits otherwise, printed on a line of its own. Throws IdParseError for anything else (letters,
// blanks, a number beyond 64 bits).
int64_t ParseId(const Context& ctx);

}  // namespace quorvex::http
