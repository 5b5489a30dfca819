#include "apps/quorvex/ksef/verify_url.h"

#include <fmt/format.h>

#include "platform/crypto/crypto.h"

namespace quorvex::ksef {

std::string VerifyUrl(std::string_view qrHost, std::string_view sellerNip, std::string_view issueDate,
                      std::string_view xml) {
  const std::string day = issueDate.size() == 10 ? fmt::format("{}-{}-{}", issueDate.substr(8, 2),
                                                               issueDate.substr(5, 2), issueDate.substr(0, 4))
                                                 : std::string(issueDate);
  return fmt::format("{}/invoice/{}/{}/{}", qrHost, sellerNip, day, crypto::Base64Url(crypto::Sha256(xml)));
}

}  // namespace quorvex::ksef
