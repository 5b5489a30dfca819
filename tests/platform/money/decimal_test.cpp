/*
 * Checks exact decimal numbers from text to text: most tests parse a value, apply one operation
 * and compare the printed form, so a fault in parsing or printing shows up in nearly all of them.
 * Printing drops trailing fractional zeros, which is why the expected results are in their
 * shortest form. The last test covers JSON, where narrower bounds apply than for plain text.
 */
#include "platform/money/decimal.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/money/decimal_json.h"

namespace quorvex::money {
namespace {

// Throws DecimalError on bad text, so a mistyped operand fails its test instead of counting as
// zero.
Decimal D(std::string_view text) { return Decimal::FromString(text); }

TEST(Decimal, TextFormIsPlainWithoutTrailingFractionalZeros) {
  // Exponents are written out, a missing digit before or after the point is filled in or dropped,
  // and zero loses its minus sign. The last value has more digits than a double can hold and must
  // come back whole.
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"12.50", "12.5"},    {"100.00", "100"},
      {"0", "0"},           {"0.000", "0"},
      {"-0.0", "0"},        {"-1.20", "-1.2"},
      {"+7", "7"},          {".5", "0.5"},
      {"5.", "5"},          {"1e3", "1000"},
      {"1.5E-3", "0.0015"}, {"-2.5e+2", "-250"},
      {"007.0700", "7.07"}, {"123456789012345678901234567890.123", "123456789012345678901234567890.123"},
  };
  for (const auto& c : cases) EXPECT_EQ(D(c.in).String(), c.out) << c.in;
}

TEST(Decimal, RefusesTextThatIsNotANumber) {
  // Blanks are not trimmed and a comma is no decimal point. 1e5000 is well formed, but its
  // exponent is too large.
  for (std::string_view bad :
       {"", " 1", "1 ", "abc", "1.2.3", "--1", "1e", "e5", ".", "1,5", "0x10", "1e5000"}) {
    EXPECT_THROW(D(bad), DecimalError) << bad;
  }
  try {
    D("12zł");
    FAIL();
  } catch (const DecimalError& e) {
    EXPECT_STREQ(e.what(), "can't convert 12zł to decimal");
  }
}

TEST(Decimal, FromFloatUsesShortestRoundTripText) {
  // The float nearest to 0.1 is really about 0.10000000149. The text wanted is the shortest that
  // reads back as the same float, hence "0.1".
  struct Case {
    float in;
    std::string_view out;
  } cases[] = {
      {0.1f, "0.1"},        {1.5f, "1.5"},     {23.0f, "23"},
      {8.5f, "8.5"},        {0.0f, "0"},       {1e7f, "10000000"},
      {1e-7f, "0.0000001"}, {-3.33f, "-3.33"}, {16777216.0f, "16777216"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decimal::FromFloat(c.in).String(), c.out) << c.in;
}

TEST(Decimal, RoundsToPlacesHalfAwayFromZero) {
  // Rounding looks at the exact value once: 0.0049999 gives 0, while rounding digit by digit would
  // reach 0.005 and then 0.01. A negative value that rounds to zero loses its sign.
  struct Case {
    std::string_view in;
    int places;
    std::string_view out;
  } cases[] = {
      {"0.005", 2, "0.01"}, {"-0.005", 2, "-0.01"}, {"0.0049999", 2, "0"}, {"-0.0049", 2, "0"},
      {"1.995", 2, "2"},    {"6.1425", 2, "6.14"},  {"2.345", 2, "2.35"},  {"-2.345", 2, "-2.35"},
      {"12.5", 2, "12.5"},  {"100", 2, "100"},      {"2.5", 0, "3"},       {"-2.5", 0, "-3"},
  };
  for (const auto& c : cases) EXPECT_EQ(D(c.in).Round(c.places).String(), c.out) << c.in;
}

TEST(Decimal, ArithmeticIsExact) {
  EXPECT_EQ((D("0.1") + D("0.2")).String(), "0.3");
  EXPECT_EQ((D("1.5") * D("3.33")).String(), "4.995");
  EXPECT_EQ((D("10.10") - D("0.1")).String(), "10");
  EXPECT_EQ((D("-2") * D("0.25")).String(), "-0.5");
  EXPECT_EQ(D("23").Div(D("100")).String(), "0.23");
  // A quotient that does not end is rounded to 16 places unless the call names another number, so
  // 2/3 ends in 7.
  EXPECT_EQ(D("1").Div(D("3")).String(), "0.3333333333333333");
  EXPECT_EQ(D("2").Div(D("3")).String(), "0.6666666666666667");
  EXPECT_EQ(D("-2").Div(D("3")).String(), "-0.6666666666666667");
  EXPECT_EQ(D("8.5").Div(D("100")).String(), "0.085");
  EXPECT_EQ(D("1").Div(D("3"), 2).String(), "0.33");
  EXPECT_THROW(D("1").Div(D("0.00")), DecimalError);
}

TEST(Decimal, UnsetIsDistinctFromZeroButCountsAsZero) {
  Decimal unset;
  EXPECT_FALSE(unset.IsSet());
  EXPECT_TRUE(Decimal::Zero().IsSet());
  EXPECT_EQ(unset.String(), "0");
  EXPECT_EQ((unset + D("1.5")).String(), "1.5");
  EXPECT_TRUE(unset == Decimal::Zero());
  EXPECT_TRUE(D("12.5") == D("12.50"));
  EXPECT_TRUE(D("-1") < D("0.001"));
}

TEST(Decimal, JsonIsAStringOutAndAStringOrNumberIn) {
  EXPECT_EQ(nlohmann::json(D("12.50")).dump(), R"("12.5")");
  struct Case {
    std::string_view json, out;
  } cases[] = {
      {R"("12.50")", "12.5"},
      {"12.5", "12.5"},
      {"100", "100"},
      {"-7", "-7"},
      {"0.1", "0.1"},
      {"999999999999999", "999999999999999"},
      {R"("0.00000000000000000001")", "0.00000000000000000001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nlohmann::json::parse(c.json).get<Decimal>().String(), c.out) << c.json;
  }
  // null gives an unset value, while the empty string below is an error.
  EXPECT_FALSE(nlohmann::json(nullptr).get<Decimal>().IsSet());
  EXPECT_THROW(nlohmann::json::parse(R"("abc")").get<Decimal>(), DecimalError);
  EXPECT_THROW(nlohmann::json::parse("true").get<Decimal>(), DecimalError);
  EXPECT_THROW(nlohmann::json::parse(R"("")").get<Decimal>(), DecimalError);
  // Beyond the bounds of a value taken from a request.
  for (const char* wide :
       {"18446744073709551615", "1e15", R"("-1e15")", R"("0.000000000000000000001")", "1e300"}) {
    EXPECT_THROW(nlohmann::json::parse(wide).get<Decimal>(), DecimalError) << wide;
  }
}

}  // namespace
}  // namespace quorvex::money
