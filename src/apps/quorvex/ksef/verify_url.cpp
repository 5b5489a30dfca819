/*
 * Builds KSeF verification addresses by joining parts the caller supplies. VerifyUrl hashes the
 * document itself, while CertificateVerifyUrl takes a finished hash and adds a signature over the
 * text that SignedPartOf cuts out.
 */
#include "apps/quorvex/ksef/verify_url.h"

#include <fmt/format.h>

#include "platform/crypto/crypto.h"
#include "platform/crypto/signature.h"

namespace quorvex::ksef {

std::string VerifyUrl(std::string_view qrHost, std::string_view sellerNip, std::string_view issueDate,
                      std::string_view xml) {
  // "2025-03-09" becomes "09-03-2025"; a date of another length goes into the address unchanged.
  const std::string day = issueDate.size() == 10 ? fmt::format("{}-{}-{}", issueDate.substr(8, 2),
                                                               issueDate.substr(5, 2), issueDate.substr(0, 4))
                                                 : std::string(issueDate);
  return fmt::format("{}/invoice/{}/{}/{}", qrHost, sellerNip, day, crypto::Base64Url(crypto::Sha256(xml)));
}

std::string CertificateVerifyUrl(std::string_view qrHost, std::string_view contextNip,
                                 std::string_view sellerNip, std::string_view certificateSerial,
                                 std::string_view invoiceHash, std::string_view privateKeyPem) {
  const std::string link = fmt::format("{}/certificate/Nip/{}/{}/{}/{}", qrHost, contextNip, sellerNip,
                                       certificateSerial, invoiceHash);
  // SignedPartOf cuts at the last slash, so one is added first. Without it the invoice hash would
  // be cut off and left unsigned.
  return link + "/" + crypto::Base64Url(crypto::SignSha256(privateKeyPem, SignedPartOf(link + "/")));
}

std::string SignedPartOf(std::string_view certificateUrl) {
  constexpr std::string_view scheme = "https://";
  if (!certificateUrl.starts_with(scheme)) return {};
  const std::size_t last = certificateUrl.rfind('/');
  if (last == std::string_view::npos || last < scheme.size()) return {};
  return std::string(certificateUrl.substr(scheme.size(), last - scheme.size()));
}

}  // namespace quorvex::ksef
