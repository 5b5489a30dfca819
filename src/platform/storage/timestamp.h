#pragma once
// Moments in time as the database file keeps them: local time with the fraction of a second and the
// zone offset, "2025-05-09 11:21:38.5127406+02:00".

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvex::storage {

// The years a date or time may have: wide enough for any invoice, and far inside the range that
// nanoseconds since 1970 in 64 bits can hold (1677-2262), so no date ever wraps around.
inline constexpr int kFirstYear = 1900;
inline constexpr int kLastYear = 2099;

// A date or time outside kFirstYear..kLastYear.
class YearOutOfRange : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Timestamp {
  // The instant, and the zone offset it was written or read with (east of UTC, in seconds).
  std::chrono::sys_time<std::chrono::nanoseconds> utc{};
  int32_t offsetSeconds = 0;

  // The zero value (the epoch, never a real record time here).
  bool IsZero() const { return utc.time_since_epoch().count() == 0; }
  // The calendar date and time of day in the timestamp's own zone.
  std::chrono::local_time<std::chrono::nanoseconds> Local() const {
    return std::chrono::local_time<std::chrono::nanoseconds>(utc.time_since_epoch() +
                                                             std::chrono::seconds(offsetSeconds));
  }
  bool operator==(const Timestamp& other) const { return utc == other.utc; }
};

// The current time in the machine's local zone.
Timestamp Now();

// "YYYY-MM-DD hh:mm:ss[.fraction]±hh:mm", fraction without trailing zeros and left out when zero.
std::string FormatTimestamp(const Timestamp& t);

// Reads the stored forms: a date, optionally followed by " " or "T", hh:mm[:ss[.fraction]] and a zone
// ("Z" or ±hh:mm; none means UTC). Throws std::runtime_error naming the text otherwise, and
// YearOutOfRange for a year outside kFirstYear..kLastYear.
Timestamp ParseTimestamp(std::string_view text);

// The time as Go-style text with its zone, "2025-03-05 00:00:00 +0000 UTC" for UTC moments and
// "2025-03-05 10:00:00 +0200 +0200" otherwise.
std::string MomentText(const Timestamp& t);

}  // namespace quorvex::storage
