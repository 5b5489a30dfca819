#pragma once
// The local calendar time of an instant with its offset from UTC: local_time_posix.cpp
// (localtime_r and tm_gmtoff) and local_time_win.cpp (localtime_s; Windows' struct tm has no offset);
// local_time.cpp builds on them.

#include <ctime>
#include <string>

namespace quorvex::clock {

struct LocalTime {
  std::tm calendar{};
  long offsetSeconds = 0;  // east of UTC, daylight saving included
};

LocalTime ToLocalTime(std::time_t instant);

// The local calendar time of an instant as 14 digits, YYYYMMDDhhmmss (the stamp in backups' names).
std::string LocalStamp(std::time_t instant);

}  // namespace quorvex::clock
