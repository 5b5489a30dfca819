// The reader of received invoices: any bytes are read as a document or refused with UnreadableDocument,
// and a document read has its number, its seller's NIP and a gross amount.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "apps/quorvex/ksef/received_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvex::ksef;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    const ReceivedDocument doc = ReadReceivedDocument(input);
    if (doc.Number.empty() || doc.SellerNip.empty() || !doc.Gross.IsSet()) __builtin_trap();
    if (doc.Schema != "FA (2)" && doc.Schema != "FA (3)") __builtin_trap();
  } catch (const UnreadableDocument&) {
  }
  return 0;
}
