/*
 * Works out the delay that keeps calls inside three sliding windows and any wait asked for, from
 * the times recorded by Spent; WaitBefore only computes, so a call made must also be reported.
 */
#include "apps/quorvex/ksef/call_budget.h"

#include <algorithm>

namespace quorvex::ksef {

CallBudget::Clock::duration CallBudget::WaitBefore(Clock::time_point now) const {
  Clock::time_point allowed = std::max(now, blockedUntil_);
  // With `limit` calls already inside the window, the next may go once the oldest of them leaves it.
  auto window = [&](std::chrono::seconds length, int limit) {
    const std::size_t count = static_cast<std::size_t>(
        std::count_if(calls_.begin(), calls_.end(), [&](Clock::time_point t) { return t > now - length; }));
    if (limit <= 0 || count < static_cast<std::size_t>(limit)) return;
    // Calls are in time order: with a limit of 8 and 10 calls inside, this is the third oldest
    // inside, and once it leaves 7 remain.
    const Clock::time_point oldestInside = calls_[calls_.size() - static_cast<std::size_t>(limit)];
    allowed = std::max(allowed, oldestInside + length);
  };
  window(std::chrono::seconds(1), limit_.perSecond);
  window(std::chrono::seconds(60), limit_.perMinute);
  window(std::chrono::seconds(3600), limit_.perHour);
  return allowed - now;
}

void CallBudget::Spent(Clock::time_point now) {
  calls_.push_back(now);
  while (!calls_.empty() && calls_.front() <= now - std::chrono::hours(1)) calls_.pop_front();
}

// A shorter wait never cuts a longer one.
void CallBudget::Block(Clock::time_point until) { blockedUntil_ = std::max(blockedUntil_, until); }

}  // namespace quorvex::ksef
