// The server killed outright (SIGKILL) at random moments while invoices are being saved, twenty times
// over one application folder: the database stays intact and every invoice that was answered 200 is
// there with its lines.
#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "support/http_client.h"
#include "support/invoice_samples.h"
#include "support/serve_process.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

// Twenty rounds share one home folder, so each server after the first opens the database its
// killed predecessor left. In a round the writer thread posts invoices one after another while the
// main thread sleeps for a random time and then kills the server. Each save answered 200 is
// recorded with the totals worked out from the lines sent. After the last round a fresh server
// must return every recorded invoice, and the file itself is checked once that server has stopped.
struct Acknowledged {
  long long id;
  std::string number;
  SampleTotals totals;
  std::size_t lines;
};

TEST(InvoiceCrash, KilledServerKeepsEveryAcknowledgedInvoiceAndAnIntactDatabase) {
  TempDir home;
  unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE(fmt::format("random seed {}", seed));

  {
    // An empty object is no valid invoice, but any answer except 404 shows that the route exists.
    // Without this check a missing route would only show up later as unexpected answers.
    ServeProcess probeServer(home.Path());
    auto probe = PostJSON(probeServer.Port(), "/api/v1/invoice", "{}");
    ASSERT_NE(probe.status, 404) << "POST /api/v1/invoice is served";
    probeServer.Stop();
  }

  std::vector<Acknowledged> acknowledged;
  int unexpected = 0;
  for (int round = 0; round < 20; ++round) {
    ServeProcess server(home.Path());
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::thread writer([&] {
      for (int n = 0; !stop; ++n) {
        // n starts again at 0 in each round, so the round is part of the number: C3/0/2026 cannot
        // clash with C4/0/2026.
        std::string number = fmt::format("C{}/{}/2026", round, n);
        auto lines = SampleLines(round * 100 + n, 1 + n % 4);
        HttpResult res;
        try {
          res = PostJSON(server.Port(), "/api/v1/invoice", SampleInvoiceJson(number, "2026-03-01", lines));
        } catch (const std::exception&) {
          return;  // the server is gone: this save was never acknowledged
        }
        std::lock_guard lock(mutex);
        if (res.status == 200) {
          acknowledged.push_back({json::parse(res.body).at("data").at("ID").get<long long>(), number,
                                  ExpectedTotals(lines), lines.size()});
        } else {
          ++unexpected;
        }
      }
    });
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 250)(random)));
    // The kill comes before the stop flag so that it can land in the middle of a save. The join
    // must come before the round ends, because the writer uses server, stop and mutex by
    // reference.
    server.Kill();
    stop = true;
    writer.join();
  }
  EXPECT_EQ(unexpected, 0) << "saves answered other than 200 before the kill";
  ASSERT_FALSE(acknowledged.empty()) << "no save was acknowledged in twenty rounds";

  {
    ServeProcess server(home.Path());
    for (const auto& a : acknowledged) {
      auto res = Get(server.Port(), fmt::format("/api/v1/invoice/{}", a.id));
      ASSERT_EQ(res.status, 200) << a.number << " (id " << a.id << ") was acknowledged but is missing";
      auto data = json::parse(res.body).at("data");
      EXPECT_EQ(data.at("invoice_number"), a.number);
      EXPECT_EQ(data.at("items").size(), a.lines) << a.number;
      EXPECT_TRUE(SameAmount(data.at("total").get<std::string>(), a.totals.gross)) << a.number;
    }
    EXPECT_EQ(server.Stop(), 0);
  }

  SQLite::Database db((home.Path() / ".Quorvex" / "production.db").string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

}  // namespace
}  // namespace quorvex::testing
