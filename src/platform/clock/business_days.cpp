#include "platform/clock/business_days.h"

#include <array>
#include <stdexcept>

namespace quorvex::calendar {

using namespace std::chrono;

sys_days EasterSunday(year y) {
  // The anonymous Gregorian computus (Meeus, Jones, Butcher).
  const int a = static_cast<int>(y) % 19;
  const int b = static_cast<int>(y) / 100;
  const int c = static_cast<int>(y) % 100;
  const int d = b / 4;
  const int e = b % 4;
  const int f = (b + 8) / 25;
  const int g = (b - f + 1) / 3;
  const int h = (19 * a + b - d - g + 15) % 30;
  const int i = c / 4;
  const int k = c % 4;
  const int l = (32 + 2 * e + 2 * i - h - k) % 7;
  const int m = (a + 11 * h + 22 * l) / 451;
  const int monthNumber = (h + l - 7 * m + 114) / 31;
  const int dayNumber = (h + l - 7 * m + 114) % 31 + 1;
  return sys_days{y / month(static_cast<unsigned>(monthNumber)) / day(static_cast<unsigned>(dayNumber))};
}

bool IsPublicHoliday(sys_days date) {
  const year_month_day ymd{date};
  const unsigned m = static_cast<unsigned>(ymd.month());
  const unsigned d = static_cast<unsigned>(ymd.day());
  struct Fixed {
    unsigned month, day;
    int fromYear;
  };
  static constexpr std::array<Fixed, 10> kFixed{{
      {1, 1, 0},       // Nowy Rok
      {1, 6, 0},       // Trzech Króli
      {5, 1, 0},       // Święto Pracy
      {5, 3, 0},       // Święto Konstytucji 3 Maja
      {8, 15, 0},      // Wniebowzięcie NMP
      {11, 1, 0},      // Wszystkich Świętych
      {11, 11, 0},     // Święto Niepodległości
      {12, 24, 2025},  // Wigilia, free from work since 2025
      {12, 25, 0},     // Boże Narodzenie
      {12, 26, 0},     // drugi dzień Bożego Narodzenia
  }};
  for (const Fixed& f : kFixed)
    if (f.month == m && f.day == d && static_cast<int>(ymd.year()) >= f.fromYear) return true;
  const sys_days easter = EasterSunday(ymd.year());
  // Easter Sunday and Monday, Pentecost (the 50th day) and Corpus Christi (the 60th day after Easter).
  for (const int offset : {0, 1, 49, 60})
    if (date == easter + days(offset)) return true;
  return false;
}

bool IsBusinessDay(sys_days date) {
  const weekday w{date};
  return w != Saturday && w != Sunday && !IsPublicHoliday(date);
}

sys_days NextBusinessDay(sys_days date) {
  do date += days(1);
  while (!IsBusinessDay(date));
  return date;
}

sys_days PreviousBusinessDay(sys_days date) {
  do date -= days(1);
  while (!IsBusinessDay(date));
  return date;
}

sys_days AddBusinessDays(sys_days date, int count) {
  if (count < 0) throw std::invalid_argument("AddBusinessDays: a negative count");
  for (int i = 0; i < count; ++i) date = NextBusinessDay(date);
  return date;
}

}  // namespace quorvex::calendar
