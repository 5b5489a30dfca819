/*
 * Downloads purchase invoices from KSeF on a background thread that handles one request at a time.
 * Request leaves a run for loop, which goes through the receiving roles and has syncRole export,
 * fetch and unpack packages window by window. keepPackage stores a package's invoices together
 * with the point reached, and the next window or run starts from there. Calls to KSeF go through
 * within, which handles limits and retries. The mutex guards the pending run, the progress and the
 * stop flag shared with callers.
 */
#include "apps/quorvex/ksef/purchase_sync.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>

#include "apps/quorvex/ksef/client.h"
#include "apps/quorvex/ksef/ksef_time.h"
#include "apps/quorvex/models/received_invoice.h"
#include "apps/quorvex/models/receiving_point.h"
#include "initializers/database.h"
#include "platform/storage/database.h"
#include "platform/storage/timestamp.h"
#include "utils/log.h"

namespace quorvex::ksef {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Null while no instance is running; atomic because it can be read from threads other than the one
// that sets it.
std::atomic<PurchaseSync*> running{nullptr};

// One export covers at most this much (KSeF refuses a range of more than three months).
constexpr auto kWindow = std::chrono::days(90);
// A wait KSeF or its limits ask for that is longer than this ends the run; the next one goes on.
constexpr auto kLongestWait = std::chrono::minutes(10);
// How long an export may stay in preparation before the run gives up on it.
constexpr int kMostPolls = 600;

KsefTime nowUtc() {
  // The system clock may tick finer than KsefTime, so the rest is cut off.
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

// A failure that ends the run with a message for the user.
class SyncFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

json SyncProgressJson(const SyncProgress& p) {
  return {{"running", p.running},   {"started_at", p.startedAt},    {"finished_at", p.finishedAt},
          {"role", p.role},         {"packages", p.packages},       {"kept", p.kept},
          {"existing", p.existing}, {"own_sales", p.ownSales},      {"unmatched_sales", p.unmatchedSales},
          {"error", p.error},       {"wait_seconds", p.waitSeconds}};
}

PurchaseSync::PurchaseSync() {
  thread_ = std::thread([this] { loop(); });
  running.store(this);
}

PurchaseSync::~PurchaseSync() {
  PurchaseSync* self = this;
  // Clears the pointer only if it still names this instance, so a newer one stays registered.
  running.compare_exchange_strong(self, nullptr);
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a thread about to wait cannot miss the change; loop and pause
    // both wake on it.
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

PurchaseSync* RunningPurchaseSync() { return running.load(); }

bool PurchaseSync::Request(const ReceivingContext& context, const std::string& since) {
  ReceivingClient(context);  // refuses at once what cannot be asked yet
  {
    std::lock_guard lock(mutex_);
    // `running` is set here and not by the thread, so a second request is refused even before the
    // first is picked up.
    if (progress_.running || pending_) return false;
    pending_ = Run{context, since};
    progress_ = {};
    progress_.running = true;
    progress_.startedAt = storage::FormatTimestamp(storage::Now());
  }
  wake_.notify_all();
  return true;
}

SyncProgress PurchaseSync::Progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

void PurchaseSync::report(const std::function<void(SyncProgress&)>& change) {
  std::lock_guard lock(mutex_);
  change(progress_);
}

// Sleeps without holding the mutex, so progress can still be read. Stopping the program cuts the
// sleep short with Stopped, which unwinds the run to loop. The mutex must not be held by the
// caller.
void PurchaseSync::pause(Clock::duration length) {
  std::unique_lock lock(mutex_);
  if (wake_.wait_for(lock, length, [this] { return stop_; })) throw Stopped();
}

void PurchaseSync::loop() {
  for (;;) {
    Run request;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || pending_.has_value(); });
      if (stop_) return;
      request = std::move(*pending_);
      pending_.reset();
    }
    std::string error;
    try {
      run(request);
    } catch (const Stopped&) {
      // Stopped is turned into an ordinary error text; the next turn of the loop sees the stop
      // flag and leaves.
      error = "pobieranie przerwane przy zamykaniu programu";
    } catch (const std::exception& e) {
      // A failed run ends here and the thread lives on for the next request. Packages stored
      // before the failure stay stored and counted.
      error = e.what();
    }
    if (!error.empty()) LogLine("KSeF: download of purchase invoices stopped: " + error);
    report([&](SyncProgress& p) {
      p.running = false;
      p.error = error;
      p.waitSeconds = 0;
      p.finishedAt = storage::FormatTimestamp(storage::Now());
    });
  }
}

// Runs one KSeF call `f` and repeats it when that may help. With a budget it first waits for a
// free slot; a null budget skips this, while throttling and retries still apply.
template <class F>
auto PurchaseSync::within(CallBudget* budget, F&& f) {
  for (int fault = 0;;) {
    if (budget) {
      const Clock::duration wait = budget->WaitBefore(Clock::now());
      if (wait > Clock::duration::zero()) {
        if (wait > kLongestWait) {
          throw SyncFailed(fmt::format("limit zapytań KSeF wyczerpany: pobieranie można wznowić za {} min",
                                       std::chrono::ceil<std::chrono::minutes>(wait).count()));
        }
        report(
            [&](SyncProgress& p) { p.waitSeconds = std::chrono::ceil<std::chrono::seconds>(wait).count(); });
        pause(wait);
        report([](SyncProgress& p) { p.waitSeconds = 0; });
      }
      // Counted before the call, so a call that fails uses up its slot as well.
      budget->Spent(Clock::now());
    }
    try {
      return f();
    } catch (const KsefCallError& e) {
      if (e.GetKind() == KsefCallError::Kind::Throttled) {
        if (e.RetryAfter() > kLongestWait) {
          throw SyncFailed(fmt::format("KSeF prosi o przerwę: pobieranie można wznowić za {} min",
                                       std::chrono::ceil<std::chrono::minutes>(e.RetryAfter()).count()));
        }
        // Tells the budget too, so later calls of the same kind respect the pause KSeF asked for.
        // Throttling does not count as a fault.
        if (budget) budget->Block(Clock::now() + e.RetryAfter());
        report([&](SyncProgress& p) { p.waitSeconds = e.RetryAfter().count(); });
        pause(e.RetryAfter());
        report([](SyncProgress& p) { p.waitSeconds = 0; });
        continue;
      }
      const bool passing =
          e.GetKind() == KsefCallError::Kind::Network || e.GetKind() == KsefCallError::Kind::Server;
      // Network and server errors are tried again after 2, 4 and 8 seconds; the fourth is passed
      // on, and other kinds are passed on at once.
      if (!passing || ++fault > 3) throw;
      pause(std::chrono::seconds(1 << fault));
    }
  }
}

void PurchaseSync::run(const Run& request) {
  KsefClient client = ReceivingClient(request.context);
  for (const char* role : kReceivingRoles) {
    report([&](SyncProgress& p) { p.role = role; });
    syncRole(client, request, role);
  }
}

// Brings one role up to date, one export per turn. Each turn reads the stored point again, since
// keepPackage moved it in the turn before.
void PurchaseSync::syncRole(KsefClient& client, const Run& request, const std::string& role) {
  storage::Database& db = initializers::DB();
  const std::string& apiBase = client.ApiBase();
  for (;;) {
    std::optional<std::string> stored;
    {
      storage::Connection connection = db.Acquire();
      stored = models::ReceivingPointOf(connection, apiBase, request.context.nip, role);
    }
    const KsefTime now = nowUtc();
    std::string from;
    // A stored point wins over the start asked for, which counts only while there is no point for
    // this address, NIP and role.
    if (stored) {
      from = *stored;
    } else if (!request.since.empty()) {
      from = request.since;
    } else {
      // The spare hour keeps the range just under the 90 days, so this first export needs no end.
      from = KsefTimeText(now - kWindow + std::chrono::hours(1));
    }
    const std::optional<KsefTime> start = ParseKsefTime(from);
    if (!start) throw SyncFailed("nieczytelny punkt pobierania z KSeF: " + from);
    if (*start >= now) return;
    // An older start goes in windows KSeF accepts; the last one is left open, up to the high water mark.
    std::string to;
    // A start 200 days back gets an end 110 days back; a start 60 days back leaves `to` empty.
    if (*start + kWindow < now - std::chrono::minutes(1)) to = KsefTimeText(*start + kWindow);

    const StartedExport started = within(&exports_, [&] { return client.StartExport(role, from, to); });
    ExportState state;
    for (int poll = 0;; ++poll) {
      // KSeF allows 10 state calls a second and 60 a minute: never more than one a second here.
      pause(poll == 0   ? std::chrono::milliseconds(500)
            : poll < 10 ? std::chrono::milliseconds(1000)
                        : std::chrono::milliseconds(2000));
      state = within(&states_, [&] { return client.Export(started.reference); });
      if (state.code != 100) break;
      // The pauses add up to about 20 minutes: 0.5 s, nine of 1 s, then 591 of 2 s, apart from the
      // calls themselves.
      if (poll >= kMostPolls) throw SyncFailed("KSeF nie przygotował paczki faktur; spróbuj później");
    }
    // Returns before keepPackage, so the stored point stays where it was.
    if (state.code == 420) return;  // nothing after the high water mark yet
    if (state.code != 200 || !state.hasPackage) {
      throw SyncFailed(fmt::format("KSeF nie wydał paczki faktur ({}): {}", state.code, state.description));
    }
    std::vector<std::string> encrypted;
    // The order of the parts is kept, because DecryptPackage matches them by index. Nothing is
    // stored until the whole package has been fetched and checked.
    for (const PackagePart& part : state.parts)
      encrypted.push_back(within(nullptr, [&] { return client.DownloadPart(part); }));
    std::vector<PackagedInvoice> invoices;
    if (!state.parts.empty())
      invoices = ReadExportPackage(DecryptPackage(state.parts, encrypted, started.key, started.iv));
    else if (state.invoiceCount > 0)
      throw BadPackage("paczka KSeF nie ma części, choć liczy faktury");

    std::string next;
    // A cut-off package reaches only to its last invoice, so that date goes first; the high water
    // mark would skip the rest. With neither date the window's end is used, or the old start for
    // an open window.
    if (state.truncated && !state.lastPermanentStorageDate.empty()) {
      next = state.lastPermanentStorageDate;
    } else if (!state.permanentStorageHwmDate.empty()) {
      next = state.permanentStorageHwmDate;
    } else {
      next = to.empty() ? from : to;
    }
    const std::optional<KsefTime> reached = ParseKsefTime(next);
    // Checked before it is stored, as an unreadable point would stop later runs at their start.
    if (!reached) throw SyncFailed("KSeF podał nieczytelną datę paczki: " + next);
    keepPackage(request, apiBase, role, next, invoices);
    if (state.truncated) {
      // Without progress the same cut-off package would come again and again. Its invoices are
      // already stored by now.
      if (*reached <= *start)
        throw SyncFailed("KSeF obciął paczkę, nie posuwając się dalej; spróbuj później");
      continue;
    }
    // An open window was the last one. A closed window that did not move the point ends the role
    // too, since the next turn would ask for the same range.
    if (to.empty() || *reached <= *start) return;
  }
}

void PurchaseSync::keepPackage(const Run& request, const std::string& apiBase, const std::string& role,
                               const std::string& next, const std::vector<PackagedInvoice>& invoices) {
  int kept = 0, existing = 0, own = 0;
  std::vector<std::string> unmatched;
  // Invoices and receiving point go into the same write: a point moved without its invoices would
  // make later runs pass over them.
  initializers::DB().Write([&](storage::Connection& tx) {
    // Reset inside the function, so the counts stay right if the write runs it again.
    kept = existing = own = 0;
    unmatched.clear();
    for (const PackagedInvoice& invoice : invoices) {
      // Without a seller in the metadata the NIP is taken from the KSeF number, which starts with
      // it: "5260250274-..." gives "5260250274".
      const std::string seller =
          invoice.SellerNip.empty() ? invoice.KsefNumber.substr(0, 10) : invoice.SellerNip;
      // The user's own sales are not kept as received invoices; those without a matching sale are
      // listed for the user.
      if (seller == request.context.nip) {
        if (models::MatchingSale(tx, invoice.KsefNumber, invoice.InvoiceNumber)) {
          ++own;
        } else {
          unmatched.push_back(invoice.KsefNumber);
        }
        continue;
      }
      const models::KeptReceived result = models::KeepReceived(
          tx, models::ReceivedInvoiceOf(invoice.Xml, invoice.KsefNumber, models::kFromKsef,
                                        invoice.PermanentStorageDate));
      ++(result.Existing ? existing : kept);
    }
    models::MoveReceivingPoint(tx, apiBase, request.context.nip, role, next);
  });
  // Reported after the write, so the progress counts only what was stored and its mutex is not
  // held during database work.
  report([&](SyncProgress& p) {
    ++p.packages;
    p.kept += kept;
    p.existing += existing;
    p.ownSales += own;
    for (std::string& number : unmatched) {
      // The list spans the whole run, and the same number may turn up in packages of different
      // roles or windows.
      if (std::find(p.unmatchedSales.begin(), p.unmatchedSales.end(), number) == p.unmatchedSales.end())
        p.unmatchedSales.push_back(std::move(number));
    }
  });
}

}  // namespace quorvex::ksef
