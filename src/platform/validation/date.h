#pragma once
// The one reader of calendar dates given to the program as text: a field of any record (an invoice's
// dates, a payment's, a correction's) or a query parameter. A date that is not one is refused alike
// everywhere, never dropped nor moved to another day.

#include <chrono>
#include <string_view>

namespace quorvex::validation {

// Reads exactly YYYY-MM-DD: a day that exists, nothing around it. Throws std::runtime_error saying what
// is wrong ("want the form YYYY-MM-DD", "month out of range", "day out of range"; the text itself is
// not quoted), storage::YearOutOfRange for a year outside storage::kFirstYear..kLastYear.
std::chrono::sys_days ParseDate(std::string_view text);

}  // namespace quorvex::validation
