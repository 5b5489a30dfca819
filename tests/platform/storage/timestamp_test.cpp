/*
 * Checks that timestamps survive the trip from text to value and back. Parsing accepts several
 * spellings, formatting gives one, and comparison goes by the instant.
 */
#include "platform/storage/timestamp.h"

#include <gtest/gtest.h>

namespace quorvex::storage {
namespace {

TEST(Timestamp, StoredTextKeepsFractionAndZone) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"2025-05-09 11:21:38.5127406+02:00", "2025-05-09 11:21:38.5127406+02:00"},
      {"2025-05-09 11:21:38.500000000+02:00", "2025-05-09 11:21:38.5+02:00"},
      {"2025-05-09 11:21:38+02:00", "2025-05-09 11:21:38+02:00"},
      {"2025-05-09T11:21:38Z", "2025-05-09 11:21:38+00:00"},
      {"2025-05-09 11:21", "2025-05-09 11:21:00+00:00"},
      {"2025-05-09", "2025-05-09 00:00:00+00:00"},
      {"2024-12-31 23:30:00-09:30", "2024-12-31 23:30:00-09:30"},
  };
  // Missing seconds or time become zeros, a missing zone becomes +00:00, and trailing zeros of the
  // fraction go.
  for (const auto& c : cases) EXPECT_EQ(FormatTimestamp(ParseTimestamp(c.in)), c.out) << c.in;
  // 11:21:38 at +02:00 is 09:21:38 UTC: equal, though the zones differ.
  EXPECT_EQ(ParseTimestamp("2025-05-09 11:21:38+02:00"), ParseTimestamp("2025-05-09 09:21:38Z"));
}

TEST(Timestamp, RefusesOtherText) {
  // Among these are a day that does not exist, a zone without its colon and a point with no digits
  // after it.
  for (const char* bad : {"", "2025-5-9", "2025-02-30 10:00:00", "2025-05-09 25:00:00",
                          "2025-05-09 10:00:00+0200", "2025-05-09 10:00:00.+02:00", "yesterday"}) {
    EXPECT_THROW(ParseTimestamp(bad), std::runtime_error) << bad;
  }
}

TEST(Timestamp, NowReadsBackAsTheSameInstant) {
  Timestamp now = Now();
  EXPECT_EQ(ParseTimestamp(FormatTimestamp(now)), now);
  EXPECT_FALSE(now.IsZero());
}

}  // namespace
}  // namespace quorvex::storage
