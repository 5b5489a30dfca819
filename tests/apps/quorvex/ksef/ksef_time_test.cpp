// KSeF's moments of its exports read and written back.
#include "apps/quorvex/ksef/ksef_time.h"

#include <gtest/gtest.h>

namespace quorvex::ksef {
namespace {

// Parses timestamps in the forms KSeF uses and writes them back in UTC with six fraction digits,
// using one table for accepted and refused texts. Offsets are subtracted: 00:30 at -02:30 becomes
// 03:00. A zone is required, and a fraction may have seven digits but not eight.
TEST(KsefTime, ReadsKsefsFormsAndWritesUtcWithMicroseconds) {
  struct Case {
    const char* text;
    const char* utc;  // nullptr: refused
  } cases[] = {
      {"2025-09-11T11:40:40.266578+00:00", "2025-09-11T11:40:40.266578+00:00"},
      {"2025-09-16T16:09:40.9010911+00:00", "2025-09-16T16:09:40.901091+00:00"},
      {"2026-01-03T13:45:00+01:00", "2026-01-03T12:45:00.000000+00:00"},
      {"2026-01-01T00:30:00-02:30", "2026-01-01T03:00:00.000000+00:00"},
      {"2026-12-31T23:59:59.5Z", "2026-12-31T23:59:59.500000+00:00"},
      {"2028-02-29T00:00:00Z", "2028-02-29T00:00:00.000000+00:00"},
      {"2026-02-29T00:00:00Z", nullptr},
      {"2026-01-03T13:45:00", nullptr},
      {"2026-01-03 13:45:00Z", nullptr},
      {"2026-01-03T24:00:00Z", nullptr},
      {"2026-01-03T13:45:00.Z", nullptr},
      {"2026-01-03T13:45:00.12345678Z", nullptr},
      {"2026-01-03T13:45:00+0100", nullptr},
      {"2026-01-03T13:45:00Z ", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<KsefTime> read = ParseKsefTime(c.text);
    if (!c.utc) {
      EXPECT_FALSE(read.has_value());
      continue;
    }
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(KsefTimeText(*read), c.utc);
    // The written form must itself parse, and to an equal value, so a moment can be stored as text
    // and read again without drifting.
    EXPECT_EQ(ParseKsefTime(KsefTimeText(*read)), read);
  }
}

}  // namespace
}  // namespace quorvex::ksef
