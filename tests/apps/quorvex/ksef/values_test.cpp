/*
 * Runs tables of typed or computed values through the helpers that prepare invoice data for KSeF
 * and compares the results with fixed expectations. Helpers that can refuse input answer an empty
 * optional, so a table mixes accepted rows with refused ones and one comparison covers both. The
 * country codes are also held against the enumeration in the schema file itself. The last tests
 * cover the name given to a downloaded invoice and the header that carries this name to the
 * browser. The tests share no state and can run in any order.
 */
#include "apps/quorvex/ksef/values.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "apps/quorvex/ksef/file_name.h"
#include "apps/quorvex/ksef/nip.h"
#include "support/ksef_schema.h"

namespace quorvex::ksef {
namespace {

using money::Decimal;

// Spaces, hyphens and a PL prefix in either case are dropped, but dots and another country's
// prefix are refused. A leading zero is refused, and so are zeros in both second and third place:
// 1003456789 fails while 1013456789 and 1103456789 pass.
TEST(KsefNip, NormalisesTypedFormsToTenDigits) {
  struct Case {
    const char* typed;
    std::optional<std::string> nip;
  } cases[] = {
      {"5260250274", "5260250274"},
      {"526-025-02-74", "5260250274"},
      {"526 025 02 74", "5260250274"},
      {"PL5260250274", "5260250274"},
      {"pl 526-02-50-274", "5260250274"},
      {" PL 526 025 02 74 ", "5260250274"},
      {"0123456789", std::nullopt},
      {"1003456789", std::nullopt},
      {"1013456789", "1013456789"},
      {"1103456789", "1103456789"},
      {"526025027", std::nullopt},
      {"52602502744", std::nullopt},
      {"DE5260250274", std::nullopt},
      {"526.025.02.74", std::nullopt},
      {"", std::nullopt},
      {"PL", std::nullopt},
      {"52602502X4", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeNip(c.typed), c.nip) << c.typed;
}

// Markup characters come back unescaped, so escaping is left to whoever writes the XML. The
// refused rows hold a control character or bytes that are not valid XML text in UTF-8, such as a
// lone lead byte.
TEST(KsefValues, TokenTextCollapsesWhiteSpaceAndRefusesWhatXmlCannotHold) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"  Jan \t Kowalski\r\n", "Jan Kowalski"},
      {"Łódź", "Łódź"},
      {"", ""},
      {" \n ", ""},
      {"a\x01", std::nullopt},
      {"\xC3", std::nullopt},
      {"\xC0\xAF", std::nullopt},
      {"\xED\xA0\x80", std::nullopt},
      {"\xEF\xBF\xBE", std::nullopt},
      {"a & <b> \"c\"", "a & <b> \"c\""},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(TokenText(c.in), c.out) << c.in;
  // Counts characters, not bytes: the same word takes seven bytes in UTF-8.
  EXPECT_EQ(CodePoints("Łódź"), 4u);
}

// Halves round away from zero: 12.5 gives 13 and -0.005 gives -0.01. A negative value that rounds
// to zero loses its sign, so -0.004 gives 0.00.
TEST(KsefValues, FixedTextHasExactlyTheDecimalsAsked) {
  struct Case {
    const char* in;
    int places;
    const char* out;
  } cases[] = {
      {"5", 2, "5.00"},       {"4.995", 2, "5.00"}, {"-0.004", 2, "0.00"},
      {"-0.005", 2, "-0.01"}, {"0.1", 2, "0.10"},   {"1234567.891", 2, "1234567.89"},
      {"1e3", 2, "1000.00"},  {"0", 2, "0.00"},     {"12.5", 0, "13"},
  };
  for (const auto& c : cases) EXPECT_EQ(FixedText(Decimal::FromString(c.in), c.places), c.out) << c.in;
}

// The first value fills both limits exactly, 14 digits before the point and 8 after. Trailing
// zeros and the sign do not count, so -1.50000 fits one digit on each side.
TEST(KsefValues, FitsDigitsCountsBothSidesOfThePoint) {
  EXPECT_TRUE(FitsDigits(Decimal::FromString("12345678901234.12345678"), 14, 8));
  EXPECT_FALSE(FitsDigits(Decimal::FromString("123456789012345"), 14, 8));
  EXPECT_FALSE(FitsDigits(Decimal::FromString("0.123456789"), 14, 8));
  EXPECT_TRUE(FitsDigits(Decimal::FromString("-1.50000"), 1, 1));
}

TEST(KsefValues, CountryCodeAcceptsPolandByNameAndKnownCodes) {
  struct Case {
    const char* typed;
    std::optional<std::string> code;
  } cases[] = {
      {"", "PL"},           {"Polska", "PL"},
      {" POLSKA ", "PL"},   {"Poland", "PL"},
      {"pl", "PL"},         {"de", "DE"},
      {"UA", "UA"},         {"XK", "XK"},
      {"QQ", std::nullopt}, {"Niemcy", std::nullopt},
      {"D", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CountryCode(c.typed), c.code) << c.typed;
}

TEST(KsefValues, EveryAcceptedCountryCodeIsOneOfTheSchemas) {
  std::ifstream in(testing::KsefSchemaDir() / "KodyKrajow_v10-0E.xsd");
  std::stringstream text;
  text << in.rdbuf();
  std::set<std::string> schemaCodes;
  std::string xsd = text.str();
  std::regex enumeration("enumeration value=\"([A-Z]{2})\"");
  for (auto it = std::sregex_iterator(xsd.begin(), xsd.end(), enumeration); it != std::sregex_iterator();
       ++it) {
    schemaCodes.insert((*it)[1]);
  }
  // A schema file that cannot be opened leaves the set empty, and this stops the test there.
  ASSERT_GT(schemaCodes.size(), 200u);
  int accepted = 0;
  // Tries all 676 pairs of capital letters, so an accepted code the schema lacks cannot hide.
  for (char a = 'A'; a <= 'Z'; ++a) {
    for (char b = 'A'; b <= 'Z'; ++b) {
      std::string code = {a, b};
      if (!CountryCode(code)) continue;
      ++accepted;
      EXPECT_TRUE(schemaCodes.count(code)) << code;
    }
  }
  // Without this lower bound a function that refused everything would pass the loop.
  EXPECT_GT(accepted, 240);
}

// Polish letters become plain ones, and a run of other characters in the buyer's name becomes one
// underscore. The number keeps its space, but its slashes turn into hyphens.
TEST(KsefFileName, IsFormedLikeThePrintedPdfs) {
  struct Case {
    const char *number, *buyer, *name;
  } cases[] = {
      {"7/03/2024", "Łąka Sp. z o.o.", "7-03-2024-Laka_Sp._z_o.o..xml"},
      {"FV 1/2025", "Żółć & Syn \"Ćma\"", "FV 1-2025-Zolc_Syn_Cma.xml"},
      {"12", "@@@", "12-.xml"},
      {"1", "a\xC2\xA0\tb", "1-a_b.xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(InvoiceFileName(c.number, c.buyer, ".xml"), c.name) << c.buyer;
}

// In the quoted name the quote, backslash, CR and LF each become an underscore, so typed text
// cannot end the value or start a new header. Ł becomes two, one for each of its bytes; the
// percent-encoded name keeps it as %C5%81.
TEST(KsefFileName, DispositionCannotBeBrokenByTypedText) {
  EXPECT_EQ(AttachmentDisposition("7-03-2024-Laka.xml"),
            "attachment; filename=\"7-03-2024-Laka.xml\"; filename*=UTF-8''7-03-2024-Laka.xml");
  EXPECT_EQ(AttachmentDisposition("a\"b\\c\r\nX: y Ł.xml"),
            "attachment; filename=\"a_b_c__X: y __.xml\"; "
            "filename*=UTF-8''a%22b%5Cc%0D%0AX%3A%20y%20%C5%81.xml");
}

}  // namespace
}  // namespace quorvex::ksef
