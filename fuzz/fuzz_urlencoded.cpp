// The URL-encoded readers, of query strings and of form bodies: percent escapes, "+" as a blank, "&"
// and "=" separators. Any bytes must decode without failing, and decoding never makes the text longer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/http/context.h"
#include "platform/http/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);

  for (bool formPlus : {false, true}) {
    if (quorvex::http::URLDecode(input, formPlus).size() > input.size()) __builtin_trap();
  }

  quorvex::http::Request request;
  request.method = "GET";
  request.path = "/invoice";
  request.query = input;
  request.target = "/invoice?" + input;
  quorvex::http::Response response;
  quorvex::http::Context ctx(request, response);
  std::size_t total = 0;
  for (const auto& [name, value] : ctx.QueryAll()) total += name.size() + value.size();
  if (total > input.size()) __builtin_trap();
  (void)ctx.Query("year");
  (void)ctx.Query("sort");

  total = 0;
  for (const auto& [name, value] : quorvex::http::ParseURLEncoded(input)) total += name.size() + value.size();
  if (total > input.size()) __builtin_trap();
  return 0;
}
