#pragma once
// The background sender of e-mail: one thread that takes the queued messages from the database (so a
// restart picks up where the last run stopped) and hands each to the mail server. A temporary failure
// (a 4xx answer, no server, a dropped connection) is tried again after growing pauses; a permanent one
// (a 5xx answer, an account that cannot work) stops the message with the server's answer.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "apps/quorvex/models/outgoing_mail.h"

namespace quorvex::mail {

// The pause before the next try after `attempts` failed tries in a row: 2 s, doubling, at most 30
// minutes; after kMostAttempts tries the message fails.
int64_t RetryPauseMs(int64_t attempts);
inline constexpr int64_t kMostAttempts = 16;

class MailQueue {
 public:
  // Starts the thread over the program's database (initializers::DB()).
  MailQueue();
  // Stops the thread; a message in flight ends within the server's time-out.
  ~MailQueue();
  MailQueue(const MailQueue&) = delete;
  MailQueue& operator=(const MailQueue&) = delete;

  // Looks at the queue now rather than at the next planned moment.
  void Wake();

 private:
  void run();
  // One look at the queue; answers how long to wait before the next (milliseconds).
  int64_t pass();
  void send(models::OutgoingMail& mail);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool woken_ = false;
  std::thread thread_;
};

// Wakes the running queue, if there is one.
void WakeMailQueue();

}  // namespace quorvex::mail
