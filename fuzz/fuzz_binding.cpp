// The binding of form and XML bodies into records, field by field ("Items[0].ProductName" and the like):
// any body binds into the invoice and the customer or is refused with BindError. Another exception would
// reach the user as a server fault instead of a field message.
#include <cstddef>
#include <cstdint>
#include <string>

#include "apps/quorvex/models/customer.h"
#include "apps/quorvex/models/invoice.h"
#include "platform/http/binding.h"

namespace {

template <class R>
void bind(const quorvex::http::Request& request) {
  R record{};
  try {
    quorvex::http::BindBody(request, record);
  } catch (const quorvex::http::BindError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the kind of body; the rest is the body.
  static const char* const kTypes[] = {"application/x-www-form-urlencoded", "application/xml",
                                       "multipart/form-data; boundary=b"};
  quorvex::http::Request request;
  request.method = "POST";
  request.path = "/api/v1/invoice";
  request.target = request.path;
  request.headers.Set("Content-Type", kTypes[data[0] % 3]);
  request.body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  bind<quorvex::models::Invoice>(request);
  bind<quorvex::models::Customer>(request);
  return 0;
}
