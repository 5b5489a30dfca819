#pragma once
// KOD I: the address that lets anyone check an invoice in KSeF, printed as a QR code on the invoice.

#include <string>
#include <string_view>

namespace quorvex::ksef {

// "{qrHost}/invoice/{seller NIP}/{DD-MM-YYYY of the issue date}/{Base64URL of the SHA-256 of xml}";
// issueDate is "YYYY-MM-DD", xml the exact bytes sent.
std::string VerifyUrl(std::string_view qrHost, std::string_view sellerNip, std::string_view issueDate,
                      std::string_view xml);

}  // namespace quorvex::ksef
