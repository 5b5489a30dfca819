#pragma once
// Polish business days: every day but Saturdays, Sundays and the public holidays of the law on days
// free from work (movable feasts computed from Easter of each year; 24 December from 2025). KSeF's
// offline deadlines and the exchange rate of a tax point both count in them.

#include <chrono>

namespace quorvex::calendar {

using std::chrono::sys_days;

// Easter Sunday of a Gregorian year.
sys_days EasterSunday(std::chrono::year year);

bool IsPublicHoliday(sys_days day);
bool IsBusinessDay(sys_days day);

// The first business day strictly after `day`.
sys_days NextBusinessDay(sys_days day);
// The last business day strictly before `day`.
sys_days PreviousBusinessDay(sys_days day);
// The day `count` business days after `day` (count >= 0; 0 gives `day` itself).
sys_days AddBusinessDays(sys_days day, int count);

}  // namespace quorvex::calendar
