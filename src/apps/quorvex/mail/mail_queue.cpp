/*
 * Sends stored e-mails one after another on a thread of its own. run() alternates between pass(),
 * which loads the open messages and sends those that are due, and a wait on the condition variable
 * for the time pass() returned. mutex_ guards only the stop_ and woken_ flags, so no network or
 * database work happens under it. send() writes each change of state to the database, which is
 * what the next pass reads.
 */
#include "apps/quorvex/mail/mail_queue.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "apps/quorvex/mail/account.h"
#include "apps/quorvex/mail/invoice_mail.h"
#include "initializers/database.h"
#include "platform/mail/smtp_client.h"
#include "platform/storage/database.h"
#include "utils/log.h"

namespace quorvex::mail {

namespace {

// The queue that WakeMailQueue() reaches from outside; null when none is running.
std::atomic<MailQueue*> running{nullptr};

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void save(const models::OutgoingMail& mail) {
  initializers::DB().Write([&](storage::Connection& tx) { models::SaveMailState(tx, mail); });
}

}  // namespace

int64_t RetryPauseMs(int64_t attempts) {
  // The shift is held to 0..20, so the doubling cannot overflow for large counts. 1 failure gives
  // 2000 ms, 10 give 1,024,000 ms, and 11 would give 2,048,000 ms, which the cap cuts to
  // 1,800,000.
  const int64_t shift = std::min<int64_t>(std::max<int64_t>(attempts - 1, 0), 20);
  return std::min<int64_t>(2000LL << shift, 30 * 60 * 1000);
}

MailQueue::MailQueue() {
  thread_ = std::thread([this] { run(); });
  running.store(this);
}

MailQueue::~MailQueue() {
  MailQueue* self = this;
  // Clears the pointer only if it still names this object, so a queue registered later stays
  // reachable.
  running.compare_exchange_strong(self, nullptr);
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MailQueue::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void WakeMailQueue() {
  if (MailQueue* queue = running.load()) queue->Wake();
}

void MailQueue::run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      // Cleared before the pass, not after it: a Wake() that arrives during the pass then ends the
      // following wait at once.
      woken_ = false;
    }
    int64_t wait = 60000;
    try {
      wait = pass();
    } catch (const std::exception& e) {
      LogLine(fmt::format("mail: {}", e.what()));
      wait = 5000;
    }
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(std::clamp<int64_t>(wait, 0, 60000)),
                   [&] { return stop_ || woken_; });
    if (stop_) return;
  }
}

int64_t MailQueue::pass() {
  std::vector<models::OutgoingMail> open;
  {
    storage::Connection connection = initializers::DB().Acquire();
    open = models::OpenMails(connection);
  }
  int64_t next = 60000;
  for (models::OutgoingMail& mail : open) {
    {
      std::lock_guard lock(mutex_);
      // Checked before each message, so a stop waits for at most the one being sent.
      if (stop_) return 0;
    }
    const int64_t now = nowMs();
    if (mail.NextTryMs > now) {
      next = std::min(next, mail.NextTryMs - now);
      continue;
    }
    send(mail);
    // A message that send() put back in the queue shortens the wait to its own retry time.
    if (mail.State == "queued") next = std::min(next, std::max<int64_t>(mail.NextTryMs - nowMs(), 0));
  }
  return next;
}

void MailQueue::send(models::OutgoingMail& mail) {
  const std::optional<SenderAccount> account = CurrentAccount();
  if (!account) {
    // Waits for the settings; a saved account wakes the queue.
    mail.State = "queued";
    mail.Error = "brak konta poczty w ustawieniach";
    mail.NextTryMs = nowMs() + 60000;
    save(mail);
    return;
  }
  // Recorded before the hand-over: a run that ends during it sends the message again on the next start.
  mail.State = "sending";
  save(mail);
  try {
    SendMail(account->smtp, mail.Sender, AddressList(mail.Recipients), mail.Mime);
    mail.State = "sent";
    mail.SentAt = storage::Now();
    mail.Error.clear();
    mail.Attempts = 0;
  } catch (const SmtpError& e) {
    mail.Error = e.what();
    ++mail.Attempts;
    // The sixteenth failure in a row ends the tries even when the error is a temporary one.
    if (e.Retryable() && mail.Attempts < kMostAttempts) {
      mail.State = "queued";
      mail.NextTryMs = nowMs() + RetryPauseMs(mail.Attempts);
    } else {
      mail.State = "failed";
    }
    LogLine(fmt::format("mail {}: {}", mail.ID, e.what()));
  }
  save(mail);
}

}  // namespace quorvex::mail
