#pragma once
// The background sender: one thread that takes the open submissions from the database (so a restart
// picks up where the last run stopped), sends them in one online session reused while it lives, polls
// their statuses, closes the session and keeps their UPOs. Faults never lose an invoice nor send it
// twice: 429 waits for Retry-After, 5xx and network failures retry with back-off, a send whose outcome
// is unknown is looked up in the session's invoice list before it is sent again, a refused token waits
// for a new one.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "apps/quorvex/ksef/client.h"
#include "apps/quorvex/ksef/sign_in.h"
#include "apps/quorvex/models/ksef_submission.h"

namespace quorvex::storage {
class Database;
}

namespace quorvex::ksef {

class SendingQueue {
 public:
  // Starts the thread over the program's database (initializers::DB()).
  SendingQueue();
  // Stops the thread; a call in flight ends within its time-out.
  ~SendingQueue();
  SendingQueue(const SendingQueue&) = delete;
  SendingQueue& operator=(const SendingQueue&) = delete;

  // Looks at the queue now rather than at the next planned moment.
  void Wake();

 private:
  void run();
  // One look at the queue; answers how long to wait before the next (milliseconds).
  int64_t pass();
  void step(models::KsefSubmission& s, KsefClient& client, int64_t now);
  // Before the first send: holds a correction whose invoice has no KSeF number yet (false), and makes
  // the document not kept so far with its verification address. Refused documents reject it (false).
  bool readyToSend(models::KsefSubmission& s, int64_t now);
  void failed(models::KsefSubmission& s, const KsefCallError& e, int64_t now);
  // Writes the submission and, with a state, the invoice's state and error of the kind `trouble`
  // (ksef/problem.h).
  void save(models::KsefSubmission& s, std::optional<models::KsefState> invoiceState,
            const std::string& error, std::string_view trouble = {});
  void closeSession(KsefClient& client);
  KsefClient& clientFor(const std::string& apiBase, const std::string& nip, const SignIn& signIn);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool woken_ = false;
  std::map<std::string, std::unique_ptr<KsefClient>> clients_;
  unsigned long clientsGeneration_ = 0;
  std::optional<OnlineSession> session_;
  std::string sessionClient_;                       // the key of the client whose session it is
  unsigned long tokenGeneration_ = 0;               // the token this pass works with
  std::optional<unsigned long> refusedGeneration_;  // the token that KSeF refused
  std::string refusedError_;                        // and what KSeF said of it
  std::string signInMethod_;                        // "token" or "certificate", this pass
  std::string_view problem_;                        // the kind of this pass's problem before sending
  int64_t pausedUntil_ = 0;                         // after a 429
  std::string qrHost_;                              // of the environment this pass sends to
  std::thread thread_;
};

// Wakes the running queue, if there is one.
void WakeSendingQueue();

}  // namespace quorvex::ksef
