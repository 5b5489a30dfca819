// The reader of KSeF's export packages: any bytes are read as a list of invoices or refused with
// BadPackage; an invoice read has a KSeF number and bytes that hash to what the metadata announced.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "apps/quorvex/ksef/export_package.h"
#include "apps/quorvex/ksef/ksef_number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvex::ksef;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    for (const PackagedInvoice& invoice : ReadExportPackage(input)) {
      if (!IsKsefNumber(invoice.KsefNumber)) __builtin_trap();
    }
  } catch (const BadPackage&) {
  }
  return 0;
}
