// Invoice number patterns: the number of a sequence on a date, and the sequence read back from a
// stored number of the same period.
#include "apps/quorvex/models/numbering.h"

#include <gtest/gtest.h>

namespace quorvex::models {
namespace {

CustomDate D(std::string_view text) { return CustomDate::Parse(text); }

// The sequence is written without padding, the month and the short year with two digits: 2009
// gives "09", not "9".
TEST(Numbering, FormatsEachToken) {
  EXPECT_EQ(FormatInvoiceNumber("{n}/{YYYY}", 7, D("2026-03-05")), "7/2026");
  EXPECT_EQ(FormatInvoiceNumber("FV/{YYYY}/{MM}/{n}", 12, D("2026-03-05")), "FV/2026/03/12");
  EXPECT_EQ(FormatInvoiceNumber("{YY}-{n}", 1, D("2009-11-30")), "09-1");
  EXPECT_EQ(FormatInvoiceNumber("A{n}B{MM}", 3, D("2026-12-01")), "A3B12");
}

// The period tokens are filled from the given date, so February's number read on a March date
// gives no sequence. Leading zeros are accepted, and "007" reads as 7. A sequence of twenty nines
// does not fit int64_t and gives nullopt, not a wrapped number or an exception.
TEST(Numbering, ReadsTheSequenceOnlyOfItsOwnPeriodAndForm) {
  struct Case {
    std::string_view pattern, number, date;
    std::optional<int64_t> sequence;
  };
  const Case cases[] = {
      {"{n}/{YYYY}", "7/2026", "2026-01-01", 7},
      {"{n}/{YYYY}", "007/2026", "2026-06-01", 7},
      {"{n}/{YYYY}", "7/2025", "2026-01-01", std::nullopt},    // another year's text
      {"{n}/{YYYY}", "7/2026/K", "2026-01-01", std::nullopt},  // typed by hand in another form
      {"{n}/{YYYY}", "/2026", "2026-01-01", std::nullopt},
      {"{n}/{YYYY}", "-3/2026", "2026-01-01", std::nullopt},
      {"{n}/{YYYY}", "99999999999999999999/2026", "2026-01-01", std::nullopt},
      {"FV/{YYYY}/{MM}/{n}", "FV/2026/03/12", "2026-03-31", 12},
      {"FV/{YYYY}/{MM}/{n}", "FV/2026/02/12", "2026-03-31", std::nullopt},
      {"FV/{YYYY}/{MM}/{n}", "FV/2026/03/1 2", "2026-03-31", std::nullopt},
      {"{n}", "15", "2026-03-31", 15},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SequenceOf(c.pattern, c.number, D(c.date)), c.sequence) << c.pattern << " " << c.number;
  }
}

// A pattern needs exactly one {n}: without it numbers could not be told apart, and with two it
// would be unclear which to read back. Token names are case-sensitive, and a stray brace on either
// side spoils the pattern.
TEST(Numbering, AcceptsOnlyPatternsWithOneSequenceAndKnownTokens) {
  for (const char* good : {"{n}/{YYYY}", "FV/{YYYY}/{MM}/{n}", "{n}", "F-{YY}-{n}"}) {
    EXPECT_TRUE(IsNumberingPattern(good)) << good;
  }
  for (const char* bad : {"", "{YYYY}", "{n}/{n}", "{N}/{YYYY}", "{n}/{DD}", "{n}}", "{n"}) {
    EXPECT_FALSE(IsNumberingPattern(bad)) << bad;
  }
}

}  // namespace
}  // namespace quorvex::models
