#include "apps/quorvex/models/offline_deadline.h"

#include <gtest/gtest.h>

namespace quorvex::models {
namespace {

CustomDate day(const char* text) { return CustomDate::Parse(text); }

TEST(OfflineDeadline, NextBusinessDayOrSeventhAfterTheEndByMode) {
  struct Case {
    OfflineMode mode;
    const char* from;
    const char* deadline;
  };
  using enum OfflineMode;
  for (const Case& c : std::initializer_list<Case>{
           {Offline24, "2026-12-18", "2026-12-21"},    // Friday → Monday
           {Offline24, "2026-12-19", "2026-12-21"},    // issued on a Saturday
           {Offline24, "2026-12-23", "2026-12-28"},    // over 24, 25, 26 December and a Sunday
           {Offline24, "2024-12-23", "2024-12-24"},    // 24 December was a working day before 2025
           {Offline24, "2026-12-30", "2026-12-31"},    // the last day of a year is a business day
           {Offline24, "2026-12-31", "2027-01-04"},    // into the next year, over New Year's Day
           {Offline24, "2026-11-10", "2026-11-12"},    // over 11 November
           {Offline24, "2025-10-31", "2025-11-03"},    // Friday before All Saints' on a Saturday
           {Offline24, "2025-04-18", "2025-04-22"},    // Good Friday → over Easter Monday
           {Offline24, "2026-04-03", "2026-04-07"},    //
           {Offline24, "2027-03-26", "2027-03-30"},    //
           {Offline24, "2028-04-14", "2028-04-18"},    //
           {Offline24, "2025-06-18", "2025-06-20"},    // over Corpus Christi
           {Offline24, "2026-06-03", "2026-06-05"},    //
           {Offline24, "2027-05-26", "2027-05-28"},    //
           {Offline24, "2028-06-14", "2028-06-16"},    //
           {Unavailable, "2026-11-05", "2026-11-06"},  // the unavailability ended on a Thursday
           {Unavailable, "2026-12-31", "2027-01-04"},  //
           {Emergency, "2025-07-12", "2025-07-22"},    // ended on a Saturday: seven working days from Monday
           {Emergency, "2026-12-21", "2027-01-04"},    // over Christmas and New Year's Day
           {Emergency, "2026-12-23", "2027-01-07"},    // ... and Epiphany
           {Emergency, "2026-11-03", "2026-11-13"},    // over 11 November
           {Emergency, "2026-05-28", "2026-06-09"},    // over Corpus Christi
           {Emergency, "2027-03-24", "2027-04-05"},    // over Easter Monday
       }) {
    EXPECT_EQ(OfflineDeadline(c.mode, day(c.from)).Text(), c.deadline)
        << OfflineModeText(c.mode) << " from " << c.from;
  }
  EXPECT_FALSE(OfflineDeadline(OfflineMode::None, day("2026-12-18")).IsSet());
  EXPECT_FALSE(OfflineDeadline(OfflineMode::Offline24, CustomDate()).IsSet());
}

TEST(OfflineDeadline, Offline24CountsFromTheIssueDateTheOthersFromTheUnavailabilitysEnd) {
  // Issued with an earlier date: offline24's deadline may be past already; KSeF's unavailability
  // lasts at least until today.
  EXPECT_EQ(DeadlineAtIssue(OfflineMode::Offline24, day("2026-12-18"), day("2026-12-22")).Text(),
            "2026-12-21");
  EXPECT_EQ(DeadlineAtIssue(OfflineMode::Unavailable, day("2026-12-18"), day("2026-12-22")).Text(),
            "2026-12-23");
  EXPECT_EQ(DeadlineAtIssue(OfflineMode::Emergency, day("2026-12-18"), day("2026-12-22")).Text(),
            "2027-01-05");
  // A later issue date counts from itself.
  EXPECT_EQ(DeadlineAtIssue(OfflineMode::Emergency, day("2026-12-23"), day("2026-12-22")).Text(),
            "2027-01-07");
  EXPECT_FALSE(DeadlineAtIssue(OfflineMode::None, day("2026-12-18"), day("2026-12-22")).IsSet());
}

TEST(OfflineDeadline, MovesOnWhileKsefCannotBeReachedButNeverEarlier) {
  const CustomDate monday = day("2026-12-21");
  EXPECT_EQ(DeadlineWhileUnreachable(OfflineMode::Offline24, monday, day("2026-12-22")), monday);
  EXPECT_EQ(DeadlineWhileUnreachable(OfflineMode::Unavailable, monday, day("2026-12-22")).Text(),
            "2026-12-23");
  EXPECT_EQ(DeadlineWhileUnreachable(OfflineMode::Emergency, day("2027-01-05"), day("2026-12-22")).Text(),
            "2027-01-05");
  EXPECT_EQ(DeadlineWhileUnreachable(OfflineMode::Emergency, day("2027-01-05"), day("2026-12-23")).Text(),
            "2027-01-07");
  EXPECT_EQ(DeadlineWhileUnreachable(OfflineMode::Unavailable, monday, day("2026-12-18")), monday);
}

TEST(OfflineDeadline, DueOnItsDayAndAfter) {
  const CustomDate deadline = day("2026-12-21");
  EXPECT_FALSE(DeadlineIsDue(deadline, day("2026-12-20")));
  EXPECT_TRUE(DeadlineIsDue(deadline, day("2026-12-21")));
  EXPECT_TRUE(DeadlineIsDue(deadline, day("2027-01-04")));
  EXPECT_FALSE(DeadlineIsDue(CustomDate(), day("2027-01-04")));
}

TEST(OfflineMode, TextsReadBackAndNothingElseIsAMode) {
  for (OfflineMode mode :
       {OfflineMode::None, OfflineMode::Offline24, OfflineMode::Unavailable, OfflineMode::Emergency}) {
    EXPECT_EQ(ParseOfflineMode(OfflineModeText(mode)), mode);
  }
  EXPECT_EQ(OfflineModeText(OfflineMode::Unavailable), "offline");
  EXPECT_EQ(ParseOfflineMode("Offline24"), std::nullopt);
  EXPECT_EQ(ParseOfflineMode("awaryjny"), std::nullopt);
}

}  // namespace
}  // namespace quorvex::models
