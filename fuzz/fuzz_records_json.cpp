// The JSON binding of the five records: any JSON document either binds into each record or is refused
// with a JsonError, and whatever binds writes out and binds back to the same JSON.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "apps/quorvex/models/customer.h"
#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/product.h"
#include "apps/quorvex/models/settings.h"
#include "platform/storage/record_json.h"

namespace {

template <class R>
void bind(const nlohmann::json& document) {
  R record{};
  try {
    document.get_to(record);
  } catch (const quorvex::storage::JsonError&) {
    return;
  }
  nlohmann::json written = record;
  R again{};
  written.get_to(again);
  nlohmann::json rewritten = again;
  if (written != rewritten) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  nlohmann::json document = nlohmann::json::parse(input, nullptr, false);
  if (document.is_discarded()) return 0;
  using namespace quorvex::models;
  bind<Settings>(document);
  bind<Product>(document);
  bind<Customer>(document);
  bind<InvoiceItem>(document);
  bind<Invoice>(document);
  return 0;
}
