#include <time.h>

#include "platform/clock/local_time.h"

namespace quorvex::clock {

// The offset is the local calendar time read back as if it were UTC, less the instant.
LocalTime ToLocalTime(std::time_t instant) {
  LocalTime out;
  localtime_s(&out.calendar, &instant);
  std::tm copy = out.calendar;
  const std::time_t asUtc = _mkgmtime(&copy);
  out.offsetSeconds = asUtc == -1 ? 0 : static_cast<long>(asUtc - instant);
  return out;
}

}  // namespace quorvex::clock
