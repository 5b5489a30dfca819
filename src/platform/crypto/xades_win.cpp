#include "platform/crypto/crypto.h"
#include "platform/crypto/xades.h"

// Windows signs through its own XML and CNG interfaces in a later change; until then signing in with
// a certificate is refused there with a message.
namespace quorvex::crypto {

std::string SignXadesEnveloped(std::string_view, std::string_view, std::string_view,
                               std::chrono::sys_seconds) {
  throw CryptoError("signing in with a KSeF certificate is not available on this system yet");
}

std::string VerifyXadesEnveloped(std::string_view) {
  throw XadesRefused("document", "XAdES signatures cannot be checked on this system yet");
}

}  // namespace quorvex::crypto
