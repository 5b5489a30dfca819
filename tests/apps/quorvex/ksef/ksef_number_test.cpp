// KSeF numbers and the verification address: the published examples, and what must be refused.
#include "apps/quorvex/ksef/ksef_number.h"

#include <gtest/gtest.h>
#include <qrencode.h>

#include "apps/quorvex/ksef/qr_code.h"
#include "apps/quorvex/ksef/verify_url.h"
#include "platform/crypto/crypto.h"

namespace quorvex::ksef {
namespace {

// Checks that KSeF numbers are recognised and rebuilt from their pieces, that the verification
// address depends on the exact XML bytes, and that the drawn QR code agrees with one encoded
// directly by libqrencode. The tests share no state.
TEST(KsefNumber, ChecksAgreeWithKsefsExamples) {
  for (const char* number : {"5265877635-20250826-0100001AF629-AF", "5265877635-20250626-010080DD2B5E-26",
                             "5265877635-20250916-0200A0D6723E-C2"}) {
    EXPECT_TRUE(IsKsefNumber(number)) << number;
    // Offsets 0, 11 and 20 skip the dashes. The last two characters are not passed in, so they
    // have to be computed.
    EXPECT_EQ(MakeKsefNumber(std::string_view(number).substr(0, 10), std::string_view(number).substr(11, 8),
                             std::string_view(number).substr(20, 12)),
              number);
  }
  // In turn: a wrong check value, lowercase hex, a missing dash, a dash one place early at the
  // right length, and nothing.
  for (const char* wrong :
       {"5265877635-20250826-0100001AF629-AE", "5265877635-20250826-0100001af629-AF",
        "5265877635-20250826-0100001AF629AF", "526587763-520250826-0100001AF629-AF", ""}) {
    EXPECT_FALSE(IsKsefNumber(wrong)) << wrong;
  }
}

TEST(KsefNumber, VerificationAddressHashesTheExactBytes) {
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Faktura/>";
  const std::string url = VerifyUrl("https://qr-test.ksef.mf.gov.pl", "1111111111", "2026-02-01", xml);
  EXPECT_EQ(url, "https://qr-test.ksef.mf.gov.pl/invoice/1111111111/01-02-2026/" +
                     crypto::Base64Url(crypto::Sha256(xml)));
  // SHA-256 gives 32 bytes, which unpadded Base64URL writes in 43 characters.
  EXPECT_EQ(url.size(),
            std::string("https://qr-test.ksef.mf.gov.pl/invoice/1111111111/01-02-2026/").size() + 43);
  EXPECT_NE(url, VerifyUrl("https://qr-test.ksef.mf.gov.pl", "1111111111", "2026-02-01", xml + "\n"));
}

TEST(KsefNumber, QrCodeDrawsEveryDarkModuleOnce) {
  const std::string url =
      "https://qr-test.ksef.mf.gov.pl/invoice/1111111111/01-02-2026/"
      "UtQp9Gpc51y-u3xApZjIjgkpZ01js-J8KflSPW8WzIE";
  const QrDrawing drawing = DrawQr(url);
  QRcode* code = QRcode_encodeData(static_cast<int>(url.size()),
                                   reinterpret_cast<const unsigned char*>(url.data()), 0, QR_ECLEVEL_M);
  ASSERT_NE(code, nullptr);
  int dark = 0;
  // Bit 0 tells dark from light; the other bits describe the module's role and are masked off.
  for (int i = 0; i < code->width * code->width; ++i) dark += code->data[i] & 1;
  // The 8 is a quiet zone of four modules on each side.
  EXPECT_EQ(drawing.size, code->width + 8);
  std::size_t paths = 0;
  for (std::size_t at = drawing.path.find("h1v1h-1z"); at != std::string::npos;
       at = drawing.path.find("h1v1h-1z", at + 1))
    ++paths;
  EXPECT_EQ(paths, static_cast<std::size_t>(dark));
  QRcode_free(code);
}

}  // namespace
}  // namespace quorvex::ksef
