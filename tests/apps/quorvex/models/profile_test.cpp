// The checks of the seller's NIP and bank account and the forms they are stored in.
#include "apps/quorvex/models/profile.h"

#include <gtest/gtest.h>

namespace quorvex::models {
namespace {

// The last digit is the weighted sum of the first nine modulo 11: for the first number the sum is
// 169, and 169 mod 11 = 4. A PL prefix, spaces and hyphens are dropped from the stored form.
TEST(ProfileChecks, NipNeedsItsCheckDigit) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"5260250274", "5260250274"}, {"PL 526-025-02-74", "5260250274"},
      {"1234563218", "1234563218"}, {"5260250275", std::nullopt},  // one digit off
      {"1234563210", std::nullopt}, {"526025027", std::nullopt},
      {"0260250274", std::nullopt}, {"52602502a4", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(CheckedNip(text), expected) << text;
}

// A bare account must have 26 digits and is stored without a country, while one typed with a
// country keeps it in capitals. The length is the country's own, so the shorter German account
// passes.
TEST(ProfileChecks, AccountNeedsItsIbanCheck) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"61 1090 1014 0000 0712 1981 2874", "61109010140000071219812874"},
      {"PL61 1090 1014 0000 0712 1981 2874", "PL61109010140000071219812874"},
      {"pl61109010140000071219812874", "PL61109010140000071219812874"},
      {"DE89 3704 0044 0532 0130 00", "DE89370400440532013000"},
      {"61 1090 1014 0000 0712 1981 2875", std::nullopt},  // one digit off
      {"16 1090 1014 0000 0712 1981 2874", std::nullopt},  // two digits swapped
      {"6110901014000007121981287", std::nullopt},         // 25 digits
      {"PL6110901014000007121981287", std::nullopt},
      {"61 1090 1014 0000 0712 1981 287!", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(CheckedAccount(text), expected) << text;
  // Takes the stored form, already checked, and drops only the country letters.
  EXPECT_EQ(AccountDigits("PL61109010140000071219812874"), "61109010140000071219812874");
}

}  // namespace
}  // namespace quorvex::models
