// Invoices issued offline against the test double (tests/ksef_double): the mode the user chose and the
// deadline it sets, the list's invoices due, the queue sending them first (the earliest deadline first),
// the deadline that moves while KSeF cannot be reached, and the page's offer to issue offline once it
// has not been reached for a while.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "apps/quorvex/models/payments.h"
#include "ksef_double/ksef_double.h"
#include "support/api_client.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

constexpr const char* kToken = "20261216-EC-0A1B2C3D4E-5F6A7B8C9D-11|nip-7251801126|5ecret7oken0f7he5eller";
constexpr const char* kNip = "7251801126";  // the seller of SampleInvoice

class KsefOffline : public ::testing::Test {
 protected:
  KsefOffline() {
    ::setenv("QUORVEX_KSEF_URL", ksef_.BaseUrl().c_str(), 1);
    models::SetToday(models::CustomDate::Parse("2026-12-18"));  // a Friday
  }
  ~KsefOffline() override {
    ::unsetenv("QUORVEX_KSEF_URL");
    ::unsetenv("QUORVEX_KSEF_OFFLINE_AFTER");
    models::SetToday(std::nullopt);
  }

  static void configure(const Api& api) {
    ApiResult saved = api.Post("/api/v1/settings/1", {{"ksef_environment", "test"}, {"ksef_token", kToken}});
    ASSERT_EQ(saved.status, 200) << saved.text;
  }
  static uint64_t invoice(const Api& api, const std::string& number) {
    return api.Create("invoice", SampleInvoice(number))["ID"].get<uint64_t>();
  }
  static ApiResult offline(const Api& api, uint64_t id, const json& body = json::object()) {
    return api.Post("/api/v1/invoice/" + std::to_string(id) + "/ksef/offline", body);
  }
  static json get(const Api& api, uint64_t id) {
    return api.Get("/api/v1/invoice/" + std::to_string(id)).json["data"];
  }
  // The invoice once `done` holds, or after 30 s.
  static json waitFor(const Api& api, uint64_t id, const std::function<bool(const json&)>& done) {
    json invoice;
    for (int i = 0; i < 300; ++i) {
      invoice = get(api, id);
      if (done(invoice)) return invoice;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << invoice.dump();
    return invoice;
  }
  // The ids of the list's invoices due to be sent (of every year).
  static std::vector<uint64_t> due(const Api& api) {
    std::vector<uint64_t> ids;
    const ApiResult list = api.Get("/api/v1/invoice/?ksef=due&lines=0&fields=ID");
    for (const json& i : list.json["data"]) ids.push_back(i["ID"].get<uint64_t>());
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // The place of the document that names `text` among those KSeF took, or -1.
  int arrival(const std::string& text) const {
    const std::vector<KsefDouble::Invoice> taken = ksef_.Invoices();
    for (std::size_t i = 0; i < taken.size(); ++i) {
      if (taken[i].xml.find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }

  KsefDouble ksef_{kToken, kNip};
};

TEST_F(KsefOffline, EachModeKeepsItsDeadlineTheListShowsThoseDueAndTheQueueSendsThemFirst) {
  TestServer server;
  const Api api(server.Port());
  // No token yet: nothing is sent, nothing moves.
  const uint64_t online = invoice(api, "30/2025");
  ASSERT_EQ(api.Post("/api/v1/invoice/" + std::to_string(online) + "/ksef/send", json::object()).status, 202);
  struct Case {
    const char* number;
    json body;
    const char* mode;
    const char* deadline;  // issued 2025-03-05, today Friday 2026-12-18
  };
  const Case cases[] = {
      {"31/2025", json::object(), "offline24", "2025-03-06"},           // the day after its date
      {"32/2025", {{"mode", "offline"}}, "offline", "2026-12-21"},      // the next business day
      {"33/2025", {{"mode", "emergency"}}, "emergency", "2026-12-31"},  // seven business days on
      {"34/2025", {{"mode", "offline24"}, {"x", 1}}, "offline24", "2025-03-06"},
  };
  std::vector<uint64_t> ids;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    ids.push_back(invoice(api, c.number));
    ApiResult issued = offline(api, ids.back(), c.body);
    ASSERT_EQ(issued.status, 202) << issued.text;
    EXPECT_EQ(issued.json["ksef_state"], "offline");
    EXPECT_EQ(issued.json["data"]["ksef_offline_mode"], c.mode);
    EXPECT_EQ(issued.json["data"]["ksef_deadline"], c.deadline);
    EXPECT_EQ(get(api, ids.back())["ksef_deadline"], c.deadline);
  }
  const json queued = get(api, online);
  EXPECT_EQ(queued["ksef_offline_mode"], "");
  EXPECT_TRUE(queued["ksef_deadline"].is_null());

  // Another mode, or none that is a mode, is refused and changes nothing.
  const uint64_t refused = invoice(api, "35/2025");
  for (const json& body : {json{{"mode", "awaryjny"}}, json{{"mode", 1}}, json{{"mode", ""}}}) {
    ApiResult answer = offline(api, refused, body);
    EXPECT_EQ(answer.status, 400) << body.dump();
    EXPECT_EQ(answer.json["errors"][0]["field"], "Invoice.KsefOfflineMode") << answer.text;
  }
  EXPECT_EQ(get(api, refused)["ksef_state"], "");
  EXPECT_EQ(get(api, refused)["ksef_offline_mode"], "");

  EXPECT_EQ(due(api), (std::vector<uint64_t>{ids[0], ids[3]}));
  models::SetToday(models::CustomDate::Parse("2026-12-21"));
  EXPECT_EQ(due(api), (std::vector<uint64_t>{ids[0], ids[1], ids[3]}));

  // An emergency announced while an offline24 invoice waits: its deadline counts from the emergency.
  ApiResult emergency = offline(api, ids[0], {{"mode", "emergency"}});
  ASSERT_EQ(emergency.status, 202) << emergency.text;
  EXPECT_EQ(emergency.json["data"]["ksef_offline_mode"], "emergency");
  EXPECT_EQ(emergency.json["data"]["ksef_deadline"], "2027-01-04");
  EXPECT_EQ(due(api), (std::vector<uint64_t>{ids[1], ids[3]}));
  // The invoice waiting in the queue can be issued offline too.
  ApiResult late = offline(api, online);
  ASSERT_EQ(late.status, 202) << late.text;
  EXPECT_EQ(late.json["data"]["ksef_deadline"], "2025-03-06");

  // Offline invoices go first, the earliest deadline first; the one queued online comes last.
  const uint64_t last = invoice(api, "36/2025");
  ASSERT_EQ(api.Post("/api/v1/invoice/" + std::to_string(last) + "/ksef/send", json::object()).status, 202);
  configure(api);
  waitFor(api, last, [](const json& i) { return i.value("ksef_state", "") == "sent"; });
  for (uint64_t id : ids) waitFor(api, id, [](const json& i) { return i.value("ksef_state", "") == "sent"; });
  // 30 and 34 (2025-03-06, by id), 32 (2026-12-21), 33 (2026-12-31), 31 (2027-01-04), then 36.
  std::vector<int> order;
  for (const char* number : {"30/2025", "34/2025", "32/2025", "33/2025", "31/2025", "36/2025"}) {
    order.push_back(arrival(std::string(">") + number + "<"));
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  for (const KsefDouble::Invoice& taken : ksef_.Invoices()) {
    EXPECT_EQ(taken.offline, taken.xml.find(">36/2025<") == std::string::npos);
  }
  // Sent: none is due any more, and each keeps the mode it was issued in.
  EXPECT_EQ(due(api), std::vector<uint64_t>{});
  EXPECT_EQ(get(api, ids[2])["ksef_offline_mode"], "emergency");
}

TEST_F(KsefOffline, WhileKsefCannotBeReachedTheDeadlinesMoveAndThePageMayOfferOffline) {
  TestServer server;
  const Api api(server.Port());
  configure(api);
  ::setenv("QUORVEX_KSEF_URL", "http://127.0.0.1:1/v2", 1);  // KSeF cannot be reached
  const uint64_t down = invoice(api, "41/2025");
  const uint64_t typed = invoice(api, "42/2025");
  const uint64_t waiting = invoice(api, "43/2025");
  ASSERT_EQ(offline(api, down, {{"mode", "offline"}}).status, 202);
  ASSERT_EQ(offline(api, typed).status, 202);
  ASSERT_EQ(api.Post("/api/v1/invoice/" + std::to_string(waiting) + "/ksef/send", json::object()).status,
            202);

  // Unreachable for less than the few minutes: the problem only.
  json first = waitFor(api, waiting, [](const json& i) { return !i.value("ksef_problem", "").empty(); });
  EXPECT_EQ(first["ksef_problem"], "unreachable");
  EXPECT_EQ(first["ksef_state"], "queued");

  // A business day later KSeF still cannot be reached: the unavailability goes on, offline24 does not.
  models::SetToday(models::CustomDate::Parse("2026-12-21"));
  json moved = waitFor(api, down, [](const json& i) { return i.value("ksef_deadline", "") == "2026-12-22"; });
  EXPECT_EQ(moved["ksef_state"], "offline");
  EXPECT_EQ(get(api, typed)["ksef_deadline"], "2025-03-06");

  // Unreachable long enough: the queued invoice's page offers to issue it offline.
  ::setenv("QUORVEX_KSEF_OFFLINE_AFTER", "0", 1);
  json offer =
      waitFor(api, waiting, [](const json& i) { return i.value("ksef_problem", "") == "unreachable_long"; });
  EXPECT_EQ(offer["ksef_state"], "queued");
  // An offline invoice is past that offer.
  EXPECT_NE(get(api, down)["ksef_problem"], "unreachable_long");
  ASSERT_EQ(offline(api, waiting, {{"mode", "offline"}}).status, 202);

  ::setenv("QUORVEX_KSEF_URL", ksef_.BaseUrl().c_str(), 1);
  for (uint64_t id : {down, typed, waiting}) {
    json sent = waitFor(api, id, [](const json& i) { return i.value("ksef_state", "") == "sent"; });
    EXPECT_EQ(sent["ksef_problem"], "");
  }
  EXPECT_EQ(ksef_.Invoices().size(), 3u);
  for (const KsefDouble::Invoice& taken : ksef_.Invoices()) EXPECT_TRUE(taken.offline);
}

}  // namespace
}  // namespace quorvex::testing
