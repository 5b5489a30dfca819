/*
 * Formats ToLocalTime's calendar with strftime; the fourteen digits and their terminator fit the
 * 16-byte buffer.
 */
#include "platform/clock/local_time.h"

namespace quorvex::clock {

std::string LocalStamp(std::time_t instant) {
  const LocalTime local = ToLocalTime(instant);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &local.calendar);
  return buf;
}

}  // namespace quorvex::clock
