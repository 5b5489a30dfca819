#include "platform/storage/timestamp.h"

#include <fmt/format.h>

#include <ctime>

#include "platform/clock/local_time.h"

namespace quorvex::storage {

namespace {

using namespace std::chrono;

int32_t localOffsetAt(sys_seconds instant) {
  std::time_t t = system_clock::to_time_t(instant);
  return static_cast<int32_t>(clock::ToLocalTime(t).offsetSeconds);
}

std::string offsetText(int32_t offsetSeconds, bool colon) {
  char sign = offsetSeconds < 0 ? '-' : '+';
  int32_t minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
  return colon ? fmt::format("{}{:02}:{:02}", sign, minutes / 60, minutes % 60)
               : fmt::format("{}{:02}{:02}", sign, minutes / 60, minutes % 60);
}

struct Reader {
  std::string_view text;
  size_t pos = 0;

  bool digits(size_t count, int& out) {
    if (pos + count > text.size()) return false;
    out = 0;
    for (size_t i = 0; i < count; ++i) {
      char c = text[pos + i];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    pos += count;
    return true;
  }
  bool literal(char c) {
    if (pos < text.size() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool done() const { return pos == text.size(); }
};

}  // namespace

Timestamp Now() {
  auto now = time_point_cast<nanoseconds>(system_clock::now());
  return Timestamp{now, localOffsetAt(floor<seconds>(now))};
}

std::string FormatTimestamp(const Timestamp& t) {
  auto local = t.Local();
  auto day = floor<days>(local);
  year_month_day ymd{day};
  hh_mm_ss<nanoseconds> time{local - day};
  std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                time.hours().count(), time.minutes().count(), time.seconds().count());
  if (auto fraction = time.subseconds().count(); fraction != 0) {
    std::string digits = fmt::format("{:09}", fraction);
    digits.erase(digits.find_last_not_of('0') + 1);
    out += "." + digits;
  }
  return out + offsetText(t.offsetSeconds, true);
}

Timestamp ParseTimestamp(std::string_view text) {
  auto fail = [&] { return std::runtime_error(fmt::format("cannot read \"{}\" as a time", text)); };
  Reader r{text};
  int y, mo, d, h = 0, mi = 0, s = 0;
  if (!r.digits(4, y) || !r.literal('-') || !r.digits(2, mo) || !r.literal('-') || !r.digits(2, d)) {
    throw fail();
  }
  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  if (!ymd.ok()) throw fail();
  if (y < kFirstYear || y > kLastYear) {
    throw YearOutOfRange(fmt::format("\"{}\": the year must be from {} to {}", text, kFirstYear, kLastYear));
  }
  nanoseconds fraction{0};
  int32_t offset = 0;
  if (!r.done()) {
    if (!r.literal(' ') && !r.literal('T')) throw fail();
    if (!r.digits(2, h) || !r.literal(':') || !r.digits(2, mi)) throw fail();
    if (r.literal(':')) {
      if (!r.digits(2, s)) throw fail();
      if (r.literal('.')) {
        int64_t value = 0;
        int count = 0;
        while (r.pos < text.size() && text[r.pos] >= '0' && text[r.pos] <= '9') {
          if (count < 9) {
            value = value * 10 + (text[r.pos] - '0');
            ++count;
          }
          ++r.pos;
        }
        if (count == 0) throw fail();
        for (int i = count; i < 9; ++i) value *= 10;
        fraction = nanoseconds(value);
      }
    }
    if (h > 23 || mi > 59 || s > 59) throw fail();
    if (r.literal('Z')) {
      offset = 0;
    } else if (r.pos < text.size() && (text[r.pos] == '+' || text[r.pos] == '-')) {
      bool negative = text[r.pos] == '-';
      ++r.pos;
      int oh, om;
      if (!r.digits(2, oh) || !r.literal(':') || !r.digits(2, om)) throw fail();
      offset = (oh * 3600 + om * 60) * (negative ? -1 : 1);
    }
    if (!r.done()) throw fail();
  }
  auto localTime = sys_days{ymd}.time_since_epoch() + hours(h) + minutes(mi) + seconds(s) + fraction;
  return Timestamp{sys_time<nanoseconds>(localTime - seconds(offset)), offset};
}

std::string MomentText(const Timestamp& t) {
  auto local = t.Local();
  auto day = floor<days>(local);
  year_month_day ymd{day};
  hh_mm_ss<nanoseconds> time{local - day};
  std::string zone = t.offsetSeconds == 0 ? "UTC" : offsetText(t.offsetSeconds, false);
  std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                time.hours().count(), time.minutes().count(), time.seconds().count());
  if (auto fraction = time.subseconds().count(); fraction != 0) {
    std::string digits = fmt::format("{:09}", fraction);
    digits.erase(digits.find_last_not_of('0') + 1);
    out += "." + digits;
  }
  return out + " " + offsetText(t.offsetSeconds, false) + " " + zone;
}

}  // namespace quorvex::storage
