#include "platform/clock/business_days.h"

#include <gtest/gtest.h>

#include "platform/validation/date.h"

namespace {

using quorvex::validation::ParseDate;
namespace calendar = quorvex::calendar;

TEST(BusinessDays, EasterFallsOnItsKnownSundays) {
  // Among them the latest day Easter can fall on (25 April) and one of the earliest (23 March).
  for (const char* date : {"2000-04-23", "2008-03-23", "2011-04-24", "2019-04-21", "2024-03-31", "2025-04-20",
                           "2026-04-05", "2027-03-28", "2038-04-25", "1943-04-25"}) {
    const auto easter = ParseDate(date);
    EXPECT_EQ(calendar::EasterSunday(std::chrono::year_month_day{easter}.year()), easter) << date;
  }
}

TEST(BusinessDays, HolidaysFixedAndMovable) {
  struct Case {
    const char* date;
    bool holiday;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"2026-01-01", true},  {"2026-01-06", true},  {"2026-04-05", true},  {"2026-04-06", true},
           {"2026-05-01", true},  {"2026-05-03", true},  {"2026-05-24", true},  {"2026-06-04", true},
           {"2025-06-19", true},  {"2027-05-27", true},  {"2026-08-15", true},  {"2026-11-01", true},
           {"2026-11-11", true},  {"2026-12-24", true},  {"2026-12-25", true},  {"2026-12-26", true},
           {"2024-12-24", false}, {"2026-04-07", false}, {"2026-06-05", false}, {"2026-11-10", false},
           {"2026-12-31", false}, {"2026-05-02", false}, {"2027-04-05", false}, {"2026-06-03", false},
       })
    EXPECT_EQ(calendar::IsPublicHoliday(ParseDate(c.date)), c.holiday) << c.date;
}

TEST(BusinessDays, StepsOverWeekendsHolidaysAndTheEndOfAYear) {
  struct Case {
    const char* from;
    const char* next;
    const char* previous;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"2026-12-18", "2026-12-21", "2026-12-17"},  // a Friday
           {"2026-12-23", "2026-12-28", "2026-12-22"},  // Christmas Eve, Christmas, a weekend
           {"2024-12-23", "2024-12-24", "2024-12-20"},  // Christmas Eve was a working day then
           {"2026-11-10", "2026-11-12", "2026-11-09"},  // 11 November
           {"2026-04-03", "2026-04-07", "2026-04-02"},  // Easter Monday
           {"2026-06-03", "2026-06-05", "2026-06-02"},  // Corpus Christi
           {"2026-12-31", "2027-01-04", "2026-12-30"},  // New Year on a Friday
           {"2027-01-05", "2027-01-07", "2027-01-04"},  // Epiphany
           {"2026-01-01", "2026-01-02", "2025-12-31"},  // a holiday itself
           {"2026-05-04", "2026-05-05", "2026-04-30"},  // 1 and 3 May with a weekend between
       }) {
    EXPECT_EQ(calendar::NextBusinessDay(ParseDate(c.from)), ParseDate(c.next)) << c.from;
    EXPECT_EQ(calendar::PreviousBusinessDay(ParseDate(c.from)), ParseDate(c.previous)) << c.from;
  }
}

TEST(BusinessDays, CountsSeveralBusinessDaysAcrossTheYearsEnd) {
  EXPECT_EQ(calendar::AddBusinessDays(ParseDate("2026-12-22"), 7), ParseDate("2027-01-05"));
  EXPECT_EQ(calendar::AddBusinessDays(ParseDate("2026-12-19"), 0), ParseDate("2026-12-19"));
  EXPECT_EQ(calendar::AddBusinessDays(ParseDate("2026-12-18"), 1), ParseDate("2026-12-21"));
  EXPECT_TRUE(calendar::IsBusinessDay(ParseDate("2026-12-18")));
  EXPECT_FALSE(calendar::IsBusinessDay(ParseDate("2026-12-19")));
  EXPECT_THROW(calendar::AddBusinessDays(ParseDate("2026-12-18"), -1), std::invalid_argument);
}

}  // namespace
