#include "platform/crypto/signature.h"

// Windows signs through CNG in a later change, with the keys DPAPI keeps; until then the second QR
// code of an offline invoice is left out with this message, never made wrong.
namespace quorvex::crypto {

namespace {
[[noreturn]] void unavailable() {
  throw CryptoError("podpis kodu QR certyfikatem KSeF nie jest jeszcze dostępny w tym systemie");
}
}  // namespace

std::string SignSha256(std::string_view, std::string_view) { unavailable(); }

bool VerifySha256(std::string_view, std::string_view, std::string_view) { unavailable(); }

}  // namespace quorvex::crypto
