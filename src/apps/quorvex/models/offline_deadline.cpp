/*
 * Deadlines are worked out on whole UTC days: a date is cut to its day, moved by the business-day
 * calendar and turned back into a CustomDate. DeadlineAtIssue sets the first deadline through
 * OfflineDeadline, DeadlineWhileUnreachable pushes it on, and DeadlineIsDue compares it with
 * today. A missing start date gives an unset deadline, which is never due.
 */
#include "apps/quorvex/models/offline_deadline.h"

#include <chrono>

#include "platform/clock/business_days.h"

namespace quorvex::models {

namespace {

// Needs a set date; the callers here test IsSet first.
std::chrono::sys_days daysOf(const CustomDate& date) {
  return std::chrono::floor<std::chrono::days>(date.Moment().utc);
}

CustomDate dateOf(std::chrono::sys_days day) {
  const std::chrono::year_month_day ymd{day};
  return CustomDate::FromYMD(static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                             static_cast<unsigned>(ymd.day()));
}

// The later of two dates; an absent one counts as none.
const CustomDate& later(const CustomDate& a, const CustomDate& b) {
  if (!a.IsSet()) return b;
  if (!b.IsSet()) return a;
  return daysOf(b) > daysOf(a) ? b : a;
}

}  // namespace

CustomDate OfflineDeadline(OfflineMode mode, const CustomDate& from) {
  if (!from.IsSet()) return {};
  switch (mode) {
    case OfflineMode::None:
      return {};
    case OfflineMode::Offline24:
    case OfflineMode::Unavailable:
      return dateOf(calendar::NextBusinessDay(daysOf(from)));
    case OfflineMode::Emergency:
      return dateOf(calendar::AddBusinessDays(daysOf(from), 7));
  }
  return {};
}

CustomDate DeadlineAtIssue(OfflineMode mode, const CustomDate& issueDate, const CustomDate& today) {
  if (mode == OfflineMode::Offline24) return OfflineDeadline(mode, issueDate);
  // Issued on a Monday but dated the Friday before, an Unavailable invoice counts from Monday and
  // is due on Tuesday, barring holidays.
  return OfflineDeadline(mode, later(issueDate, today));
}

CustomDate DeadlineWhileUnreachable(OfflineMode mode, const CustomDate& deadline, const CustomDate& today) {
  if (mode != OfflineMode::Unavailable && mode != OfflineMode::Emergency) return deadline;
  // The later one wins, so a deadline already further ahead stays. The reference that later
  // returns may point at the temporary made here; returning by value copies it in time.
  return later(deadline, OfflineDeadline(mode, today));
}

bool DeadlineIsDue(const CustomDate& deadline, const CustomDate& today) {
  return deadline.IsSet() && today.IsSet() && daysOf(deadline) <= daysOf(today);
}

}  // namespace quorvex::models
