/*
 * Converts between KSeF's time texts and UTC moments of microsecond precision. ParseKsefTime reads
 * fixed positions up to the seconds, then walks the optional fraction and the required offset, and
 * refuses text left over. KsefTimeText writes a form that ParseKsefTime reads back to the same
 * moment for years of four digits.
 */
#include "apps/quorvex/ksef/ksef_time.h"

#include <fmt/format.h>

namespace quorvex::ksef {

namespace {

// Reads exactly `digits` digits from position `at`. It refuses a text that ends too soon, so
// callers need no length check of their own for the digits.
bool number(std::string_view text, std::size_t at, std::size_t digits, int& out) {
  if (at + digits > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<KsefTime> ParseKsefTime(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The length test stands before the first separator is read, so the indexes up to 16 stay inside
  // the text.
  if (!number(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !number(text, 5, 2, month) ||
      text[7] != '-' || !number(text, 8, 2, day) || text[10] != 'T' || !number(text, 11, 2, hour) ||
      text[13] != ':' || !number(text, 14, 2, minute) || text[16] != ':' || !number(text, 17, 2, second))
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // The calendar check refuses days such as 30 February; a leap second (":60") is refused as well.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  std::size_t at = 19;
  std::int64_t micros = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t digits = 0;
    std::int64_t scale = 100000;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (++digits > 7) return std::nullopt;
      // The scale falls from 100000 to 1 over six digits and is 0 for the seventh, so ".2665789"
      // gives 266578: cut off, not rounded.
      micros += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (digits == 0) return std::nullopt;
  }
  int offsetMinutes = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int oh = 0, om = 0;
    if (!number(text, at + 1, 2, oh) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !number(text, at + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    // Minutes ahead of UTC, subtracted at the end: "+02:00" gives 120, so 13:40 becomes 11:40 UTC,
    // and "-01:30" gives -90.
    offsetMinutes = (text[at] == '-' ? -1 : 1) * (oh * 60 + om);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  using namespace std::chrono;
  return KsefTime(sys_days(date)) + hours(hour) + minutes(minute) + seconds(second) + microseconds(micros) -
         minutes(offsetMinutes);
}

std::string KsefTimeText(KsefTime time) {
  using namespace std::chrono;
  // Rounding down, not toward zero, keeps the time of day from being negative for moments before
  // 1970.
  const auto day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss<microseconds> clock(time - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}+00:00", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                     clock.subseconds().count());
}

}  // namespace quorvex::ksef
