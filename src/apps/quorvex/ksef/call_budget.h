#pragma once
// KSeF's limits of one endpoint, kept on our side: at most so many calls in any second, minute and
// hour (sliding windows, as KSeF counts them), and nothing while KSeF asked to wait (429 Retry-After).

#include <chrono>
#include <deque>

namespace quorvex::ksef {

struct CallLimit {
  int perSecond = 10;
  int perMinute = 30;
  int perHour = 120;
};

// Published limits of the endpoints the download uses.
inline constexpr CallLimit kExportLimit{8, 16, 20};         // POST /invoices/exports
inline constexpr CallLimit kExportStateLimit{10, 60, 600};  // GET /invoices/exports/{reference}

class CallBudget {
 public:
  using Clock = std::chrono::steady_clock;
  explicit CallBudget(CallLimit limit) : limit_(limit) {}

  // How long from `now` until a call keeps within the limits and KSeF's wait (zero: at once).
  Clock::duration WaitBefore(Clock::time_point now) const;
  // A call was made at `now`.
  void Spent(Clock::time_point now);
  // KSeF asked to wait until `until`.
  void Block(Clock::time_point until);

 private:
  CallLimit limit_;
  std::deque<Clock::time_point> calls_;  // within the last hour, oldest first
  Clock::time_point blockedUntil_{};
};

}  // namespace quorvex::ksef
