#pragma once
// The download of the business's purchase invoices from KSeF, in the background, one run at a time.
// For each role the business can have on a purchase (Podmiot2 buyer, Podmiot3, authorised subject)
// it asks KSeF for exports of adjacent windows of the permanent storage date, from the point the last
// run reached up to KSeF's high water mark; polls each export within KSeF's limits; fetches, decrypts
// and reads its package; and keeps its invoices (models/received_invoice.h) in one write together with
// the new point, so a run cut short (the program ended, KSeF failed) loses nothing and keeps nothing
// twice. The business's own sales that come back are matched to the invoices it issued, never kept
// as purchases. 429 and Retry-After are obeyed, and the published limits are kept on our side too.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/quorvex/ksef/call_budget.h"
#include "apps/quorvex/ksef/export_package.h"
#include "apps/quorvex/ksef/received.h"

namespace quorvex::ksef {

// The roles a purchase names the business in, in the order they are fetched.
inline constexpr const char* kReceivingRoles[] = {"Subject2", "Subject3", "SubjectAuthorized"};

// How far the current (or the last) run has come.
struct SyncProgress {
  bool running = false;
  std::string startedAt;                    // storage timestamps ("2026-12-18 10:00:00")
  std::string finishedAt;                   // empty while running
  std::string role;                         // the role being fetched
  int packages = 0;                         // packages kept
  int kept = 0;                             // purchase invoices kept for the first time
  int existing = 0;                         // invoices of the packages that were kept before
  int ownSales = 0;                         // the business's own sales, matched to its issued invoices
  std::vector<std::string> unmatchedSales;  // KSeF numbers of own sales no issued invoice matches
  std::string error;                        // why the run stopped early; empty when it ended well
  int64_t waitSeconds = 0;                  // how long KSeF's limits make it wait now
};

// The progress as the API answers it.
nlohmann::json SyncProgressJson(const SyncProgress& progress);

class PurchaseSync {
 public:
  // Starts the worker thread over the program's database (initializers::DB()).
  PurchaseSync();
  // Stops the worker; a run in progress ends at its next call or wait (what it kept stays kept).
  ~PurchaseSync();
  PurchaseSync(const PurchaseSync&) = delete;
  PurchaseSync& operator=(const PurchaseSync&) = delete;

  // Asks for a run with this context; false when one is running or asked for already. `since`: where
  // the first download of a role starts (KSeF's ISO form), "" for 90 days back. Throws ReceivedRefused
  // (NotReady) when the program cannot ask KSeF yet.
  bool Request(const ReceivingContext& context, const std::string& since = "");
  SyncProgress Progress() const;

 private:
  struct Run {
    ReceivingContext context;
    std::string since;
  };
  class Stopped {};
  void loop();
  void run(const Run& request);
  void syncRole(KsefClient& client, const Run& request, const std::string& role);
  // Keeps the package's invoices and the role's new point in one write.
  void keepPackage(const Run& request, const std::string& apiBase, const std::string& role,
                   const std::string& next, const std::vector<PackagedInvoice>& invoices);
  // Calls f within the budget (none: no limit of ours), waiting as KSeF asks; network and server faults
  // are tried again a few times.
  template <class F>
  auto within(CallBudget* budget, F&& f);
  // Waits, unless the program stops (Stopped).
  void pause(std::chrono::steady_clock::duration length);
  void report(const std::function<void(SyncProgress&)>& change);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::optional<Run> pending_;
  SyncProgress progress_;
  CallBudget exports_{kExportLimit};
  CallBudget states_{kExportStateLimit};
  std::thread thread_;
};

// The running download, if there is one.
PurchaseSync* RunningPurchaseSync();

}  // namespace quorvex::ksef
