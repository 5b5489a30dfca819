// Many clients saving invoices at once through HTTP: every acknowledged invoice is stored exactly
// once with exact totals, no two live invoices of a year share a number, and nothing answers 500.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "support/http_client.h"
#include "support/invoice_samples.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

// Eight threads post 125 invoices each to one server and note every outcome under a shared mutex.
// Once all have joined, the counts are compared with what the numbering scheme must yield. The
// list for 2026 and then each invoice read by its ID are checked against what the clients
// recorded.
constexpr int kClients = 8;
constexpr int kSavesPerClient = 125;

// The totals are computed from the lines the client sent, not taken from the answer, so comparing
// them later checks the server's arithmetic.
struct Saved {
  long long id;
  std::string number;
  SampleTotals totals;
  std::size_t lines;
};

TEST(InvoiceLoad, ConcurrentSavesAreStoredOnceWithExactTotalsAndUniqueNumbers) {
  TestServer server;
  ASSERT_NE(PostJSON(server.Port(), "/api/v1/invoice", "{}").status, 404) << "POST /api/v1/invoice is served";

  std::mutex mutex;
  std::vector<Saved> saved;
  std::map<int, int> statuses;
  std::map<std::string, int> acceptedPerNumber;
  std::vector<std::string> failures;

  auto client = [&](int c) {
    for (int i = 0; i < kSavesPerClient; ++i) {
      // Odd saves race the other clients for one shared number; even ones have numbers of their own.
      bool contested = i % 2 == 1;
      // At i = 3 all eight clients send W/3/2026 and one may win; at i = 4 client 2 sends
      // K2/4/2026, which nobody else uses.
      std::string number = contested ? fmt::format("W/{}/2026", i) : fmt::format("K{}/{}/2026", c, i);
      auto lines = SampleLines(c * 1000 + i, 1 + i % 5);
      HttpResult res;
      try {
        // The request is made without holding the mutex, otherwise the clients would take turns
        // and the saves would not overlap.
        res = PostJSON(server.Port(), "/api/v1/invoice", SampleInvoiceJson(number, "2026-06-15", lines));
      } catch (const std::exception& e) {
        std::lock_guard lock(mutex);
        failures.push_back(number + ": " + e.what());
        continue;
      }
      std::lock_guard lock(mutex);
      statuses[res.status]++;
      if (res.status == 200) {
        auto data = json::parse(res.body).at("data");
        saved.push_back({data.at("ID").get<long long>(), number, ExpectedTotals(lines), lines.size()});
        acceptedPerNumber[number]++;
      } else if (!contested || res.status != 400) {
        failures.push_back(fmt::format("{}: {} {}", number, res.status, res.body.substr(0, 200)));
      }
    }
  };
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) threads.emplace_back(client, c);
  for (auto& t : threads) t.join();

  EXPECT_EQ(statuses[500], 0);
  EXPECT_TRUE(failures.empty()) << failures.size() << " unexpected answers, first: " << failures.front();
  for (const auto& [number, count] : acceptedPerNumber) EXPECT_EQ(count, 1) << number << " accepted twice";
  // Even saves (0, 2, ...) have numbers of their own, odd ones share a number among the clients.
  const std::size_t own = kClients * ((kSavesPerClient + 1) / 2), shared = kSavesPerClient / 2;
  EXPECT_EQ(saved.size(), own + shared) << "each own number once, each shared number exactly once";

  auto list = Get(server.Port(), "/api/v1/invoice?year=2026");
  ASSERT_EQ(list.status, 200) << list.body;
  std::map<long long, int> listed;
  std::set<std::string> numbers;
  const json listBody = json::parse(list.body);  // kept alive for the loop below
  for (const auto& invoice : listBody.at("data")) {
    listed[invoice.at("ID").get<long long>()]++;
    EXPECT_TRUE(numbers.insert(invoice.at("invoice_number").get<std::string>()).second)
        << "two live invoices numbered " << invoice.at("invoice_number");
  }
  // Equal sizes here, together with the check below that each saved ID is listed once, leave no
  // room for an extra invoice in the list. The comparison has to come first, because listed[s.id]
  // below adds an entry for an ID that is missing.
  EXPECT_EQ(listed.size(), saved.size());

  for (const auto& s : saved) {
    EXPECT_EQ(listed[s.id], 1) << "invoice " << s.id << " (" << s.number << ") listed " << listed[s.id]
                               << " times";
    auto one = Get(server.Port(), fmt::format("/api/v1/invoice/{}", s.id));
    ASSERT_EQ(one.status, 200) << one.body;
    auto data = json::parse(one.body).at("data");
    EXPECT_EQ(data.at("invoice_number"), s.number);
    EXPECT_EQ(data.at("items").size(), s.lines) << s.number;
    EXPECT_TRUE(SameAmount(data.at("subtotal").get<std::string>(), s.totals.net))
        << s.number << " net " << data.at("subtotal") << " want " << s.totals.net;
    EXPECT_TRUE(SameAmount(data.at("vat").get<std::string>(), s.totals.vat))
        << s.number << " VAT " << data.at("vat") << " want " << s.totals.vat;
    EXPECT_TRUE(SameAmount(data.at("total").get<std::string>(), s.totals.gross))
        << s.number << " gross " << data.at("total") << " want " << s.totals.gross;
  }
}

}  // namespace
}  // namespace quorvex::testing
