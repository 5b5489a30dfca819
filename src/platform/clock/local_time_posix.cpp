/*
 * Fills the calendar with the reentrant localtime_r and copies its tm_gmtoff as the offset.
 */
#include "platform/clock/local_time.h"

namespace quorvex::clock {

LocalTime ToLocalTime(std::time_t instant) {
  LocalTime out;
  localtime_r(&instant, &out.calendar);
  out.offsetSeconds = out.calendar.tm_gmtoff;
  return out;
}

}  // namespace quorvex::clock
