/*
 * Checks that a calendar day keeps one exact text form, year-month-day, through parsing, printing
 * and JSON, and that an absent date is JSON null.
 */
#include "apps/quorvex/models/customDate.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quorvex::models {
namespace {

TEST(CustomDate, TextFormIsYearMonthDay) {
  CustomDate date = CustomDate::FromYMD(2025, 3, 5);
  EXPECT_EQ(date.Text(), "2025-03-05");
  EXPECT_EQ(nlohmann::json(date).dump(), R"("2025-03-05")");
  EXPECT_EQ(nlohmann::json(CustomDate()).dump(), "null");
  EXPECT_EQ(date.Year(), 2025);
  EXPECT_EQ(date.Month(), 3u);
  EXPECT_EQ(date.Day(), 5u);
  // The day stands for midnight UTC, not local midnight.
  EXPECT_EQ(storage::MomentText(date.Moment()), "2025-03-05 00:00:00 +0000 UTC");
}

TEST(CustomDate, JsonNullMakesAPresentDateAbsent) {
  CustomDate date = CustomDate::FromYMD(2025, 3, 5);
  // Called directly on a date that already holds a value, to show that null clears it.
  from_json(nlohmann::json(nullptr), date);
  EXPECT_FALSE(date.IsSet());
}

TEST(CustomDate, WrongJsonKindIsAnError) {
  CustomDate date;
  EXPECT_THROW(from_json(nlohmann::json(20250305), date), std::runtime_error);
  EXPECT_THROW(from_json(nlohmann::json::object(), date), std::runtime_error);
}

TEST(CustomDate, ParseAcceptsOnlyTheExactForm) {
  // 2024 is a leap year; the same day in 2023 is among the refused texts.
  EXPECT_EQ(CustomDate::Parse("2024-02-29").Text(), "2024-02-29");
  for (const char* bad :
       {"2025-3-5", "05.03.2025", "", "2023-02-29", "2025-00-10", "2025-03-05 ", "2025-03-05T00:00:00Z"}) {
    EXPECT_THROW(CustomDate::Parse(bad), std::runtime_error) << bad;
  }
}

}  // namespace
}  // namespace quorvex::models
