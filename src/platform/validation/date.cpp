/*
 * Turns a date text into a day in stages, shape first, then calendar, then the range of years
 * storage takes, so the error thrown names the first stage that fails.
 */
#include "platform/validation/date.h"

#include <fmt/format.h>

#include <stdexcept>

#include "platform/storage/timestamp.h"

namespace quorvex::validation {

using namespace std::chrono;

namespace {

// Does no bounds check: the caller must know that pos + count lies inside the text.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
  out = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

sys_days ParseDate(std::string_view text) {
  int y = 0, m = 0, d = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(text, 0, 4, y) ||
      !digits(text, 5, 2, m) || !digits(text, 8, 2, d)) {
    throw std::runtime_error("not a date: want the form YYYY-MM-DD");
  }
  const year_month_day ymd{year(y), month(static_cast<unsigned>(m)), day(static_cast<unsigned>(d))};
  // Tested before the whole date, which a bad month also makes invalid: 2023-13-01 fails here,
  // 2023-02-29 on the next line.
  if (!ymd.month().ok()) throw std::runtime_error("not a date: month out of range");
  if (!ymd.ok()) throw std::runtime_error("not a date: day out of range");
  if (y < storage::kFirstYear || y > storage::kLastYear) {
    throw storage::YearOutOfRange(fmt::format("not a date here: the year must be from {} to {}",
                                              storage::kFirstYear, storage::kLastYear));
  }
  return sys_days{ymd};
}

}  // namespace quorvex::validation
