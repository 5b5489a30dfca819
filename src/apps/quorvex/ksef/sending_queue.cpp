/*
 * Moves each open submission through its stages on one background thread: Queued, Uploading,
 * Uploaded, Numbered, then Done or Rejected. The loop in run() repeats pass(), which picks the
 * submissions that are due and hands them to step(); a KsefCallError leaving step() goes to
 * failed(), which sets the pause, the next try and the message. Stage changes are written through
 * save() together with the invoice's state, so the next pass reads its work from the database. The
 * session, the clients and the pause belong to that thread and take no lock; mutex_ guards stop_
 * and woken_.
 */
#include "apps/quorvex/ksef/sending_queue.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

#include "apps/quorvex/ksef/connection.h"
#include "apps/quorvex/ksef/export.h"
#include "apps/quorvex/ksef/problem.h"
#include "apps/quorvex/ksef/sending.h"
#include "apps/quorvex/ksef/verify_url.h"
#include "apps/quorvex/models/correction.h"
#include "apps/quorvex/models/ksef_document.h"
#include "apps/quorvex/models/payments.h"
#include "initializers/database.h"
#include "initializers/settings.h"
#include "platform/crypto/crypto.h"
#include "platform/storage/database.h"
#include "platform/storage/query.h"
#include "utils/log.h"

namespace quorvex::ksef {

namespace {

using Kind = KsefCallError::Kind;

// Set while a queue exists, so that WakeSendingQueue() needs no reference to it; with null the
// wake does nothing.
std::atomic<SendingQueue*> running{nullptr};

// Wall-clock time rather than a steady clock, because NextTryMs and UnreachableSinceMs are kept
// with the submission and compared again after a restart.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Doubles from one second: attempt 1 waits 1 s, attempt 4 waits 8 s, attempt 9 waits 256 s, and
// from attempt 10 on the 512 s are cut to 300 s. The shift is held between 0 and 9, so a large
// count cannot overflow it.
int64_t backOff(int64_t attempts) {
  const int64_t shift = std::min<int64_t>(std::max<int64_t>(attempts - 1, 0), 9);
  return std::min<int64_t>(1000LL << shift, 300000);
}

// Looks the setting up at each call, so a change takes effect on the next pass. A missing value or
// one that is not a string gives `otherwise`.
std::string setting(const char* field, const char* otherwise) {
  const auto settings = initializers::CurrentSettings();
  auto it = settings->find(field);
  return it != settings->end() && it->is_string() ? it->get<std::string>() : std::string(otherwise);
}

std::string environment() { return setting("KsefEnvironment", "test"); }

using models::KsefState;
using Stage = models::SubmissionStage;

// The state the invoice shows for its submission's stage.
KsefState stateOf(const models::KsefSubmission& s) {
  // The final stages are tested before Offline, so an offline invoice shows as sent once it has
  // its number. Offline is tested before the rest, so it keeps showing offline even while it is
  // being uploaded.
  if (s.Stage == Stage::Numbered || s.Stage == Stage::Done) return KsefState::Sent;
  if (s.Stage == Stage::Rejected) return KsefState::Rejected;
  if (s.Offline) return KsefState::Offline;
  return s.Stage == Stage::Queued ? KsefState::Queued : KsefState::Sending;
}

// The state the invoice shows while it waits in the queue again: not in KSeF yet as far as the user is
// concerned.
KsefState waitingStateOf(const models::KsefSubmission& s) {
  // Sending alone is turned back into Queued; Offline, Sent and Rejected stay as they are.
  return stateOf(s) == KsefState::Sending ? KsefState::Queued : stateOf(s);
}

bool pending(const models::KsefSubmission& s) { return models::IsPending(s.Stage); }

// How long KSeF stays out of reach before the page offers to issue the invoice offline: five minutes,
// or the seconds QUORVEX_KSEF_OFFLINE_AFTER names (for the tests).
int64_t offlineOfferAfterMs() {
  if (const char* configured = std::getenv("QUORVEX_KSEF_OFFLINE_AFTER"); configured && *configured) {
    try {
      // A negative number counts as zero, which offers it at the first network failure. Text
      // without a leading number throws and falls back to the five minutes.
      return std::max<int64_t>(std::stoll(configured), 0) * 1000;
    } catch (const std::exception&) {
    }
  }
  return 5 * 60 * 1000;
}

}  // namespace

SendingQueue::SendingQueue() {
  // thread_ is the last member of the class, so the others are already constructed when the thread
  // starts to use them. A new member the thread needs must be declared before it.
  thread_ = std::thread([this] { run(); });
  running.store(this);
}

SendingQueue::~SendingQueue() {
  SendingQueue* self = this;
  // Clears the pointer only if it still names this queue; one constructed later stays registered.
  running.compare_exchange_strong(self, nullptr);
  {
    // Changed under the mutex, so the change cannot fall between the thread's check of the
    // condition and its going to sleep.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SendingQueue::Wake() {
  {
    std::lock_guard lock(mutex_);
    // The flag remembers a wake that comes in the middle of a pass, when nobody waits on the
    // condition; the wait that follows then ends at once.
    woken_ = true;
  }
  wake_.notify_all();
}

void WakeSendingQueue() {
  if (SendingQueue* queue = running.load()) queue->Wake();
}

void SendingQueue::run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      // Cleared before the pass, not after it: a submission added while the pass runs sets the
      // flag again and gets a pass of its own.
      woken_ = false;
    }
    int64_t wait = 60000;
    try {
      wait = pass();
    } catch (const std::exception& e) {
      LogLine(fmt::format("KSeF: {}", e.what()));
      // An exception that ends the whole pass, such as a database error, is logged and the queue
      // is looked at again after five seconds.
      wait = 5000;
    }
    std::unique_lock lock(mutex_);
    // No sleep exceeds a minute. A pause of 300 s is therefore slept in pieces: pass() finds the
    // pause still on and answers what is left of it.
    wake_.wait_for(lock, std::chrono::milliseconds(std::clamp<int64_t>(wait, 0, 60000)),
                   [&] { return stop_ || woken_; });
    if (stop_) return;
  }
}

KsefClient& SendingQueue::clientFor(const std::string& apiBase, const std::string& nip,
                                    const SignIn& signIn) {
  // Clients and the session were made with the earlier sign-in, so a new token generation drops
  // them together.
  if (clientsGeneration_ != tokenGeneration_) {
    clients_.clear();
    session_.reset();
    clientsGeneration_ = tokenGeneration_;
  }
  const std::string key = apiBase + " " + nip;
  // Creates an empty slot for a new address and NIP, filled below; a client already there is
  // reused with its sign-in.
  auto& client = clients_[key];
  if (!client && signIn.certificate) {
    client = std::make_unique<KsefClient>(
        apiBase, nip,
        CertificateCredential{signIn.certificate->certificateDer, signIn.certificate->privateKeyPem,
                              signIn.subjectIdentifierType},
        std::chrono::seconds(15));
  }
  if (!client) client = std::make_unique<KsefClient>(apiBase, nip, signIn.token, std::chrono::seconds(15));
  return *client;
}

void SendingQueue::save(models::KsefSubmission& s, std::optional<KsefState> invoiceState,
                        const std::string& error, std::string_view trouble) {
  const std::string kind(trouble);
  initializers::DB().Write([&](storage::Connection& tx) {
    models::SaveSubmission(tx, s);
    if (invoiceState == KsefState::Sent) {
      models::SetInvoiceSent(tx, s.InvoiceID, s.KsefNumber);
      // SetInvoiceSent stores the number; a message comes on top when KSeF gave the number
      // earlier, as for a duplicate.
      if (!error.empty()) models::SetInvoiceKsefState(tx, s.InvoiceID, KsefState::Sent, error, kind);
    } else if (invoiceState == KsefState::Rejected) {
      models::SetInvoiceRejected(tx, s.InvoiceID, error,
                                 kind.empty() ? std::string(problem::kRefused) : kind);
    } else if (invoiceState && *invoiceState != KsefState::None) {
      // Without a state just the submission is written, and what the invoice shows stays
      // untouched.
      models::SetInvoiceKsefState(tx, s.InvoiceID, *invoiceState, error, kind);
    }
  });
}

int64_t SendingQueue::pass() {
  storage::Database& db = initializers::DB();
  std::vector<models::KsefSubmission> open;
  {
    storage::Connection connection = db.Acquire();
    open = models::OpenSubmissions(connection);
  }
  int64_t now = nowMs();
  if (now < pausedUntil_) return pausedUntil_ - now;

  // The generation is read before the token: a token saved in between is tried on the next pass.
  tokenGeneration_ = TokenGeneration();
  const std::optional<SignIn> token =
      ChooseSignIn(setting("KsefAuth", "token"),
                   std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
  signInMethod_ = token ? token->method : "token";
  std::optional<Endpoint> endpoint;
  std::string trouble;
  try {
    endpoint = EndpointOf(environment());
  } catch (const BadEndpoint& e) {
    trouble = e.what();
    problem_ = problem::kEndpoint;
  }
  // Tested after the endpoint, so when both are wrong the user is told of the missing token.
  if (!token) {
    trouble = "brak tokenu KSeF: wpisz go w ustawieniach";
    problem_ = problem::kNoToken;
  }
  if (endpoint) qrHost_ = endpoint->qrHost;
  if (refusedGeneration_ && *refusedGeneration_ == tokenGeneration_) {
    // Invoices queued since KSeF refused the token show why they wait, too.
    for (models::KsefSubmission& s : open) {
      // Skips those already carrying the message, so the database is not rewritten every minute
      // while the token stays refused.
      if (s.Error == refusedError_ || !pending(s)) continue;
      s.Error = refusedError_;
      save(s, waitingStateOf(s), refusedError_, problem::kTokenRefused);
    }
    return 60000;
  }
  refusedGeneration_.reset();

  if (open.empty()) {
    // A pass that empties the queue answers 0, so this close follows at once. A failure to close
    // is dropped, as no submission depends on it.
    if (session_ && endpoint && token) {
      if (auto it = clients_.find(sessionClient_); it != clients_.end()) {
        try {
          closeSession(*it->second);
        } catch (const KsefCallError&) {
          session_.reset();
        }
      }
    }
    return 60000;
  }
  if (!trouble.empty()) {
    // Stage, attempts and NextTryMs stay as they were, so once the setting is put right each
    // submission goes on from where it stood.
    for (models::KsefSubmission& s : open) {
      if (s.NextTryMs > now) continue;
      s.Error = trouble;
      save(s, waitingStateOf(s), trouble, problem_);
    }
    return 60000;
  }

  // Work in the order that lets one session serve the most: unknown outcomes first, then sends, then
  // statuses, then receipts.
  static constexpr Stage kOrder[] = {Stage::Uploading, Stage::Queued, Stage::Uploaded, Stage::Numbered};
  // The submissions are changed in place, so one can advance through several rounds of a pass: an
  // invoice numbered in the Uploaded round is due at once and its receipt can be fetched in the
  // Numbered round.
  for (const Stage stage : kOrder) {
    for (models::KsefSubmission& s : open) {
      if (s.Stage != stage || s.NextTryMs > now) continue;
      // Leaves the inner loop only, but the test is repeated for the later stages and stops them
      // too.
      if (pausedUntil_ > now || refusedGeneration_) break;
      if (s.Stage == Stage::Numbered) {
        // The receipt comes after the session closes; wait while it still takes invoices.
        const bool sessionBusy = std::any_of(open.begin(), open.end(), [&](const models::KsefSubmission& o) {
          return pending(o) && o.SessionRef == s.SessionRef;
        });
        if (sessionBusy) continue;
      }
      KsefClient& client = clientFor(endpoint->apiBase, s.SellerNip, *token);
      try {
        step(s, client, now);
      } catch (const KsefCallError& e) {
        failed(s, e, now);
        if (e.GetKind() == Kind::Throttled || e.GetKind() == Kind::AuthRejected) break;
      } catch (const storage::Error&) {
        // A storage fault ends the pass, since the outcome could not be recorded either. Other
        // exceptions count as a server fault of this one submission, and the rest go on.
        throw;
      } catch (const std::exception& e) {
        failed(s, KsefCallError(Kind::Server, e.what()), now);
      }
      // A call can take many seconds, so the clock is read again before the next submission is
      // judged due.
      now = nowMs();
    }
  }
  {
    // Read again, because submissions may have been added or finished while the pass was sending.
    storage::Connection connection = db.Acquire();
    open = models::OpenSubmissions(connection);
  }
  now = nowMs();
  int64_t next = 60000;
  for (const models::KsefSubmission& s : open) next = std::min(next, std::max<int64_t>(s.NextTryMs - now, 0));
  if (open.empty()) next = 0;  // close the session now
  return std::max(next, pausedUntil_ - now);
}

void SendingQueue::closeSession(KsefClient& client) {
  if (!session_) return;
  const std::string reference = session_->reference;
  // Forgotten before the call: if closing fails, the session is neither used for another invoice
  // nor closed a second time.
  session_.reset();
  client.CloseSession(reference);
}

void SendingQueue::step(models::KsefSubmission& s, KsefClient& client, int64_t now) {
  if (s.Stage == Stage::Uploading) {
    // The last send got no answer: KSeF may or may not have the invoice. Its session's list decides.
    bool found = false;
    if (!s.SessionRef.empty()) {
      std::vector<InvoiceStatus> taken;
      try {
        taken = client.SessionInvoices(s.SessionRef);
      } catch (const KsefCallError& e) {
        if (e.GetKind() != Kind::Refused) throw;  // a session KSeF does not know took nothing
      }
      for (const InvoiceStatus& t : taken) {
        // The hash ties an entry to this document. An entry without a reference is passed over,
        // since Status() needs one to ask about.
        if (t.invoiceHash == s.InvoiceHash && !t.referenceNumber.empty()) {
          s.ElementRef = t.referenceNumber;
          s.Stage = Stage::Uploaded;
          found = true;
          break;
        }
      }
    }
    // Not in the list means not taken, so the code below sends it in this same step.
    if (!found) s.Stage = Stage::Queued;
    s.NextTryMs = now;
    save(s, stateOf(s), "");
    if (found) return;
  }
  if (s.Stage == Stage::Queued) {
    if (!readyToSend(s, now)) return;
    std::string xml;
    {
      storage::Connection connection = initializers::DB().Acquire();
      std::optional<models::KsefDocument> document = models::KeptDocument(connection, s.InvoiceID);
      // Nothing can be sent without the kept document, and trying again would not bring it back,
      // so the submission ends here.
      if (!document) {
        s.Stage = Stage::Rejected;
        s.Error = "brak zachowanego dokumentu faktury";
        save(s, KsefState::Rejected, s.Error);
        return;
      }
      xml = std::move(document->Xml);
    }
    const std::string key = client.ApiBase() + " " + client.Nip();
    // A session serves one address and NIP and ends at validUntil; otherwise a new one is opened.
    if (session_ && (sessionClient_ != key || session_->validUntil < std::chrono::system_clock::now())) {
      session_.reset();
    }
    if (!session_) {
      // Opened while the stage is still Queued: if this throws, the invoice was certainly not sent
      // and needs no lookup.
      session_ = client.OpenSession();
      sessionClient_ = key;
    }
    // Recorded before the send: a failure or a restart from here on asks the session first.
    s.Stage = Stage::Uploading;
    s.SessionRef = session_->reference;
    save(s, stateOf(s), "");
    try {
      s.ElementRef = client.SendInvoice(*session_, xml, s.Offline);
    } catch (const KsefCallError& e) {
      // Sorts the failures by whether KSeF may hold the invoice. Throttling, a refused sign-in and
      // the three codes put it back to Queued; other refusals reject it. A network or server
      // failure leaves it Uploading and is thrown on, so the next try looks in the session first.
      if (e.GetKind() == Kind::Throttled || e.GetKind() == Kind::AuthRejected ||
          (e.GetKind() == Kind::Refused && (e.Code() == 21173 || e.Code() == 21180 || e.Code() == 21155))) {
        // Not taken: a refusal is certain. A session KSeF no longer takes invoices in is replaced.
        if (e.GetKind() == Kind::Refused) session_.reset();
        s.Stage = Stage::Queued;
        if (e.GetKind() == Kind::Refused) {
          s.NextTryMs = now;
          save(s, stateOf(s), "");
          return;
        }
      } else if (e.GetKind() == Kind::Refused) {
        s.Stage = Stage::Rejected;
        s.Error = e.what();
        save(s, KsefState::Rejected, s.Error);
        return;
      }
      throw;
    }
    s.Stage = Stage::Uploaded;
    // Counters start afresh, so a failing status query waits from one second again rather than
    // from where sending left off.
    s.Attempts = 0;
    s.UnreachableSinceMs = 0;
    s.Error.clear();
    s.NextTryMs = nowMs() + 300;
    save(s, stateOf(s), "");
    return;
  }
  if (s.Stage == Stage::Uploaded) {
    InvoiceStatus status = client.Status(s.SessionRef, s.ElementRef);
    // Still being processed: asked again in half a second, without counting an attempt.
    if (status.code == 100 || status.code == 150) {
      s.NextTryMs = nowMs() + 500;
      save(s, std::nullopt, "");
      return;
    }
    if (status.code == 200 && !status.ksefNumber.empty()) {
      s.KsefNumber = status.ksefNumber;
      s.Stage = Stage::Numbered;
      s.Attempts = 0;
      s.UnreachableSinceMs = 0;
      s.Error.clear();
      s.NextTryMs = nowMs();
      save(s, KsefState::Sent, "");
      return;
    }
    if (status.code == 440 && !status.originalKsefNumber.empty()) {
      // KSeF already has this invoice: it keeps the number it gave it then.
      s.KsefNumber = status.originalKsefNumber;
      // Goes straight to Done, so no UPO is fetched under the earlier number.
      s.Stage = Stage::Done;
      s.Error = fmt::format("440: {} (zapisano numer KSeF nadany wcześniej)", status.description);
      save(s, KsefState::Sent, s.Error, problem::kDuplicate);
      return;
    }
    if (status.code == 550 || status.code == 500 || status.code == 405) {
      // Cancelled by KSeF: sent again in a new session.
      ++s.Attempts;
      s.Stage = Stage::Queued;
      s.NextTryMs = nowMs() + backOff(s.Attempts);
      s.Error = fmt::format("{}: {}", status.code, status.description);
      if (session_ && session_->reference == s.SessionRef) session_.reset();
      save(s, stateOf(s), s.Error, problem::kServer);
      return;
    }
    std::string reason = fmt::format("{}: {}", status.code, status.description);
    for (const std::string& detail : status.details) reason += "; " + detail;
    s.Stage = Stage::Rejected;
    s.Error = reason;
    save(s, KsefState::Rejected, reason);
    return;
  }
  if (s.Stage == Stage::Numbered) {
    // The receipt needs a closed session. If closing throws, session_ is already empty and the
    // next try goes directly to the UPO.
    if (session_ && session_->reference == s.SessionRef) closeSession(client);
    try {
      s.Upo = client.Upo(s.SessionRef, s.KsefNumber);
    } catch (const KsefCallError& e) {
      if (e.GetKind() != Kind::Refused) throw;
      // Not ready yet (21178): later, but not for ever.
      ++s.Attempts;
      // Refusals alone add up to waits of 1 + 2 + ... + 256 = 511 s and then twenty of 300 s,
      // about 108 minutes in all. The invoice stays sent, just without its UPO.
      if (s.Attempts >= 30) {
        s.Stage = Stage::Done;
        s.Error = std::string("UPO niedostępne: ") + e.what();
      } else {
        s.NextTryMs = nowMs() + backOff(s.Attempts);
      }
      save(s, std::nullopt, "");
      return;
    }
    s.Stage = Stage::Done;
    s.Attempts = 0;
    save(s, std::nullopt, "");
  }
}

bool SendingQueue::readyToSend(models::KsefSubmission& s, int64_t now) {
  storage::Database& db = initializers::DB();
  models::Invoice invoice;
  std::optional<models::Invoice> corrected;
  {
    storage::Connection connection = db.Acquire();
    invoice = storage::FindByID<models::Invoice>(connection, s.InvoiceID);
    if (models::IsCorrection(invoice)) corrected = models::CorrectedInvoice(connection, invoice);
  }
  // Issued offline since this pass read the queue: sent as such.
  if (invoice.KsefState == KsefState::Offline) s.Offline = true;
  if (corrected && corrected->KsefNumber.empty()) {
    // KSeF refuses a correction that comes before the invoice it corrects.
    const std::string waiting = "czeka na numer KSeF faktury korygowanej " + corrected->InvoiceNumber;
    s.NextTryMs = now + 1000;
    // The message goes to the invoice once; later rounds, a second apart, save only the
    // submission.
    if (s.Error != waiting) {
      s.Error = waiting;
      save(s, stateOf(s), waiting, problem::kWaitingOriginal);
    } else {
      save(s, std::nullopt, "");
    }
    return false;
  }
  // A hash means the document was made on an earlier try. It is not made again, because the lookup
  // after an unanswered send compares this very hash.
  if (!s.InvoiceHash.empty()) return true;
  try {
    const ExportedDocument document = ExportDocument(db, s.InvoiceID, CurrentDocumentOptions());
    // Taken over the exact XML bytes: 32 bytes of SHA-256 become 44 characters of Base64.
    s.InvoiceHash = crypto::Base64(crypto::Sha256(document.Xml));
    s.VerifyUrl = VerifyUrl(qrHost_, s.SellerNip, invoice.InvoiceDate.Text(), document.Xml);
    if (s.Offline) s.VerifyUrlCert = OfflineCertificateUrl(qrHost_, s.SellerNip, s.InvoiceHash);
    s.Error.clear();
    save(s, stateOf(s), "");
    return true;
  } catch (const KsefRefused& refused) {
    std::string reason;
    // Joins the problems with "; ", and uses the exception's own text when the list is empty.
    for (const KsefProblem& p : refused.Problems()) reason += (reason.empty() ? "" : "; ") + p.Value;
    s.Stage = Stage::Rejected;
    s.Error = reason.empty() ? refused.what() : reason;
    save(s, KsefState::Rejected, s.Error);
    return false;
  }
}

void SendingQueue::failed(models::KsefSubmission& s, const KsefCallError& e, int64_t now) {
  std::string_view kind = problem::kServer;
  switch (e.GetKind()) {
    case Kind::Throttled:
      // Holds the whole queue, not just this submission, and counts no attempt: Retry-After of 30
      // s means no calls for 30 s. An invoice put back to Queued shows as queued again.
      pausedUntil_ = now + std::chrono::duration_cast<std::chrono::milliseconds>(e.RetryAfter()).count();
      s.NextTryMs = pausedUntil_;
      save(s, s.Stage == Stage::Queued ? std::optional(stateOf(s)) : std::nullopt, "");
      return;
    case Kind::AuthRejected:
      // Stops sending until the token generation changes. NextTryMs is left alone, so the
      // submission is due as soon as a new token is saved.
      refusedGeneration_ = tokenGeneration_;
      clients_.clear();
      session_.reset();
      s.Error = std::string(e.what()) + (signInMethod_ == "certificate"
                                             ? " — sprawdź certyfikat KSeF w ustawieniach"
                                             : " — wpisz nowy token KSeF w ustawieniach");
      refusedError_ = s.Error;
      kind = problem::kTokenRefused;
      break;
    case Kind::Network:
      kind = problem::kUnreachable;
      // Keeps the time of the first failure in a row. It is weighed only at a failed try: counting
      // from no attempts, quick failures fall at about 0, 1, 3, 7 and so on to 255 and 511 s, so
      // the default of 300 s is first passed at 511 s.
      if (s.UnreachableSinceMs == 0) s.UnreachableSinceMs = now;
      // Only an invoice KSeF cannot have yet can still be issued offline.
      if (!s.Offline && s.Stage == Stage::Queued && now - s.UnreachableSinceMs >= offlineOfferAfterMs()) {
        kind = problem::kUnreachableLong;
      }
      // An unavailability still lasts today: the deadlines counted from its end move on.
      initializers::DB().Write(
          [&](storage::Connection& tx) { models::NoteUnreachable(tx, s.InvoiceID, models::Today()); });
      [[fallthrough]];
    case Kind::Server:
    case Kind::Refused:
      // An answer of whatever kind shows that KSeF was reached, so the count of unreachable time
      // starts over.
      if (e.GetKind() != Kind::Network) s.UnreachableSinceMs = 0;
      ++s.Attempts;
      s.NextTryMs = now + backOff(s.Attempts);
      s.Error = e.what();
      break;
  }
  // Not yet in KSeF as far as the user is concerned: the invoice waits in the queue.
  const KsefState state = waitingStateOf(s);
  // An invoice that has its number shows no fault from fetching the receipt; the submission alone
  // keeps the error.
  save(s, state == KsefState::Sent ? std::nullopt : std::optional(state),
       state == KsefState::Sent ? "" : s.Error, kind);
  if (e.GetKind() == Kind::AuthRejected) {
    // A refused token holds up the other open invoices as well, so they get the message now rather
    // than on the next pass.
    initializers::DB().Write([&](storage::Connection& tx) {
      models::SetOpenInvoicesError(tx, s.Error, std::string(problem::kTokenRefused));
    });
  }
}

}  // namespace quorvex::ksef
