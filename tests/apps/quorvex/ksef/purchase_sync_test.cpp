// The download of purchase invoices from KSeF in the background, against the test double's exports
// (encrypted ZIP packages in parts, _metadata.json, high water mark, truncated packages, KSeF's limits):
// every role of the business fetched in adjacent windows, each invoice kept once with the bytes and
// storage date KSeF gave, a second run taking only what is new, truncated packages continued from their
// last date, a run cut short (a refusal, or the program killed) losing nothing and keeping nothing
// twice, 429 with Retry-After obeyed, and the business's own sales matched to its issued invoices.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "apps/quorvex/ksef/ksef_time.h"
#include "ksef_double/ksef_double.h"
#include "platform/crypto/crypto.h"
#include "support/api_client.h"
#include "support/serve_process.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kToken = "20261218-EC-0B1C2D3E4F-5A6B7C8D9E-23|nip-7251801126|eksport5ecret";
constexpr const char* kNip = "7251801126";         // the business: the buyer of the fixtures
constexpr const char* kSeller = "5260250274";      // the seller of fa3_vat.xml
constexpr const char* kOtherBuyer = "6750001923";  // a buyer that is not the business

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUORVEX_SOURCE_DIR) + "/tests/fixtures/received/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A purchase of the business as buyer (Podmiot2), numbered n.
std::string purchase(int n) {
  return replaced(fixture("fa3_vat.xml"), "FV/0312/03/2026", "FV/" + std::to_string(n));
}

// A purchase naming the business only as Podmiot3 (the buyer is another firm).
std::string thirdParty(int n) {
  return replaced(replaced(replaced(fixture("fa3_zal_eur.xml"), kNip, kOtherBuyer), "9512345678", kNip),
                  "AV-2026-0042", "AV-" + std::to_string(n));
}

// A sale of the business (Podmiot1) that names it as Podmiot2 too, under the invoice number given.
std::string ownSale(const std::string& number) {
  return replaced(replaced(fixture("fa3_vat.xml"), kSeller, kNip), "FV/0312/03/2026", number);
}

std::string daysAgo(double days) {
  const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  return ksef::KsefTimeText(now - std::chrono::duration_cast<std::chrono::microseconds>(days * 24h));
}

std::string sinceDaysAgo(int days) {
  const auto day =
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) - std::chrono::days(days);
  return ksef::KsefTimeText(day).substr(0, 10);
}

// Starts a download and waits for it to end; answers its progress.
json syncAndWait(const Api& api, const json& body = json::object()) {
  ApiResult started = api.Post("/api/v1/purchase/sync", body);
  EXPECT_EQ(started.status, 202) << started.text;
  EXPECT_EQ(started.json["data"]["running"], true);
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < deadline) {
    ApiResult state = api.Get("/api/v1/purchase/sync");
    EXPECT_EQ(state.status, 200) << state.text;
    if (state.json["data"]["running"] == false) return state.json["data"];
    std::this_thread::sleep_for(100ms);
  }
  ADD_FAILURE() << "the download did not end";
  return json();
}

// KSeF number → the kept invoice's JSON.
std::map<std::string, json> keptByNumber(const Api& api) {
  std::map<std::string, json> out;
  ApiResult listed = api.Get("/api/v1/purchase");
  for (const json& r : listed.json["data"]) {
    EXPECT_TRUE(out.emplace(r["ksef_number"].get<std::string>(), r).second)
        << "kept twice: " << r["ksef_number"];
  }
  return out;
}

class PurchaseSync : public ::testing::Test {
 protected:
  PurchaseSync() { ::setenv("QUORVEX_KSEF_URL", ksef_.BaseUrl().c_str(), 1); }
  ~PurchaseSync() override { ::unsetenv("QUORVEX_KSEF_URL"); }

  void configure(const Api& api) {
    ApiResult saved =
        api.Post("/api/v1/settings/1", {{"nip", kNip}, {"ksef_token", kToken}, {"ksef_environment", "test"}});
    ASSERT_EQ(saved.status, 200) << saved.text;
  }

  // The exports of one role, in order.
  std::vector<KsefDouble::ExportAsked> exportsOf(const std::string& role) const {
    std::vector<KsefDouble::ExportAsked> out;
    for (const KsefDouble::ExportAsked& e : ksef_.Exports())
      if (e.subjectType == role) out.push_back(e);
    return out;
  }

  KsefDouble ksef_{kToken, kNip};
};

class PurchaseSyncServer : public PurchaseSync {
 protected:
  PurchaseSyncServer() { configure(api_); }
  TestServer server_;
  Api api_{server_.Port()};
};

TEST_F(PurchaseSyncServer, FirstRunKeepsEveryRoleOnceInAdjacentWindowsAndTheNextOnlyWhatIsNew) {
  ksef_.SetPackageLimits(10000, 1500);          // several parts a package
  std::map<std::string, std::string> expected;  // KSeF number → bytes
  std::map<std::string, std::string> storedAt;
  const double ages[] = {190, 150, 100.5, 60, 2};
  for (int i = 0; i < 5; ++i) {
    const std::string at = daysAgo(ages[i]);
    const std::string number = ksef_.AddReceived(purchase(i), "", at);
    expected[number] = purchase(i);
    storedAt[number] = at;
  }
  const std::string third = ksef_.AddReceived(thirdParty(1), "", daysAgo(30));
  expected[third] = thirdParty(1);
  ksef_.AddReceived(replaced(purchase(99), kNip, kOtherBuyer), "", daysAgo(10));  // not the business's
  ksef_.AddReceived(purchase(98), "", daysAgo(250));  // before the download's start

  const json first = syncAndWait(api_, {{"since", sinceDaysAgo(200)}});
  EXPECT_EQ(first["error"], "");
  EXPECT_EQ(first["kept"], 6);
  EXPECT_EQ(first["existing"], 0);
  std::map<std::string, json> kept = keptByNumber(api_);
  ASSERT_EQ(kept.size(), expected.size());
  for (const auto& [number, xml] : expected) {
    SCOPED_TRACE(number);
    ASSERT_TRUE(kept.count(number));
    const json& r = kept[number];
    EXPECT_EQ(r["source"], "ksef");
    EXPECT_EQ(r["sha256"], crypto::Base64(crypto::Sha256(xml)));
    EXPECT_EQ(api_.Get("/api/v1/purchase/" + r["ID"].dump() + "/xml").text, xml);
    if (storedAt.count(number)) {
      EXPECT_EQ(r["ksef_stored_at"], storedAt[number]);
    }
  }
  // Each role in windows of at most three months, each starting where the one before ended; the last
  // one open, up to KSeF's high water mark.
  for (const char* role : {"Subject2", "Subject3", "SubjectAuthorized"}) {
    SCOPED_TRACE(role);
    const auto windows = exportsOf(role);
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0].from, sinceDaysAgo(200) + "T00:00:00.000000+00:00");
    EXPECT_EQ(windows[1].from, windows[0].to);
    EXPECT_EQ(windows[2].from, windows[1].to);
    EXPECT_EQ(windows[2].to, "");
  }
  EXPECT_EQ(ksef_.Calls("export"), 9);

  // The next run asks from the high water mark the last one reached and takes only the new invoices.
  const std::string fresh = ksef_.AddReceived(purchase(7));
  const std::string freshThird = ksef_.AddReceived(thirdParty(2));
  const json second = syncAndWait(api_);
  EXPECT_EQ(second["error"], "");
  EXPECT_EQ(second["kept"], 2);
  kept = keptByNumber(api_);
  EXPECT_EQ(kept.size(), expected.size() + 2);
  EXPECT_TRUE(kept.count(fresh) && kept.count(freshThird));
  const auto subject2 = exportsOf("Subject2");
  ASSERT_EQ(subject2.size(), 4u);
  EXPECT_GT(subject2[3].from, subject2[2].from);
  EXPECT_EQ(subject2[3].to, "");
  EXPECT_EQ(ksef_.LimitBreaches(), 0);
}

TEST_F(PurchaseSyncServer, TruncatedPackagesContinueFromTheirLastDateAndKeepTheOverlapOnce) {
  ksef_.SetPackageLimits(3, 50u * 1024 * 1024);
  std::set<std::string> numbers;
  // Invoices 3 and 4 share their storage date: the package cut after the third ends at that date and
  // the next one starts there, so the third comes twice.
  const std::string shared = daysAgo(40);
  const std::string times[] = {daysAgo(60), daysAgo(50), shared,      shared,
                               daysAgo(30), daysAgo(20), daysAgo(10), daysAgo(5)};
  for (int i = 0; i < 8; ++i) numbers.insert(ksef_.AddReceived(purchase(i), "", times[i]));

  const json done = syncAndWait(api_);
  EXPECT_EQ(done["error"], "");
  EXPECT_EQ(done["kept"], 8);
  EXPECT_GE(done["existing"], 1);
  std::map<std::string, json> kept = keptByNumber(api_);
  ASSERT_EQ(kept.size(), 8u);
  for (const std::string& number : numbers) EXPECT_TRUE(kept.count(number)) << number;
  const auto windows = exportsOf("Subject2");
  ASSERT_GE(windows.size(), 3u);
  EXPECT_EQ(windows[1].from, shared) << "continues from the last date of the truncated package";
  EXPECT_EQ(ksef_.LimitBreaches(), 0);
}

TEST_F(PurchaseSyncServer, ARefusedRunKeepsNothingOfItsPackageAndTheNextStoresEachOnce) {
  ksef_.SetPackageLimits(10000, 2000);
  std::set<std::string> numbers;
  for (int i = 0; i < 4; ++i) numbers.insert(ksef_.AddReceived(purchase(i), "", daysAgo(20 - i)));
  numbers.insert(ksef_.AddReceived(thirdParty(1), "", daysAgo(15)));

  const std::string since = sinceDaysAgo(30);
  struct Case {
    const char* name;
    KsefDouble::Fault fault;
    const char* error;
  } cases[] = {
      {"a part refused", {"part", 403, 1}, "KSeF nie wydał części 1 paczki (403)"},
      {"the export refused", {"export", 400, 1}, "400: fault on request"},
      {"the state refused", {"export_status", 403, 1}, "KSeF odmówił dostępu (403): fault on request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ksef_.Inject(c.fault);
    const json stopped = syncAndWait(api_, {{"since", since}});
    EXPECT_EQ(stopped["error"], c.error);
    EXPECT_EQ(stopped["packages"], 0);
    EXPECT_EQ(keptByNumber(api_).size(), 0u);
  }
  const json done = syncAndWait(api_, {{"since", since}});
  EXPECT_EQ(done["error"], "");
  EXPECT_EQ(done["kept"], 5);
  std::map<std::string, json> kept = keptByNumber(api_);
  ASSERT_EQ(kept.size(), 5u);
  for (const std::string& number : numbers) EXPECT_TRUE(kept.count(number)) << number;
  // Each run started from the same point: the refused ones moved nothing.
  std::set<std::string> starts;
  for (const auto& e : exportsOf("Subject2")) starts.insert(e.from);
  EXPECT_EQ(starts.size(), 1u);
}

TEST_F(PurchaseSyncServer, WaitsAsKsefAsksAfterTooManyRequests) {
  for (int i = 0; i < 3; ++i) ksef_.AddReceived(purchase(i), "", daysAgo(3 + i));
  ksef_.Inject({"export", 429, 1, 2});
  ksef_.Inject({"export_status", 429, 1, 1});
  ksef_.Inject({"export", 429, 1, 1});
  const json done = syncAndWait(api_);
  EXPECT_EQ(done["error"], "");
  EXPECT_EQ(done["kept"], 3);
  EXPECT_EQ(keptByNumber(api_).size(), 3u);
  EXPECT_EQ(ksef_.LimitBreaches(), 0) << "a call came before KSeF's Retry-After ran out";
  EXPECT_EQ(ksef_.Calls("export"), 3 + 2);

  // A wait longer than a run may take ends the run; nothing is lost.
  ksef_.Inject({"export", 429, 1, 3600});
  const json stopped = syncAndWait(api_);
  EXPECT_EQ(stopped["error"], "KSeF prosi o przerwę: pobieranie można wznowić za 60 min");
}

TEST_F(PurchaseSyncServer, OwnSalesAreMatchedToIssuedInvoicesAndNeverKeptAsPurchases) {
  const json invoice = api_.Create("invoice", SampleInvoice("S/12/2026", "2026-03-05"));
  ASSERT_EQ(api_.Post("/api/v1/invoice/" + invoice["ID"].dump() + "/issue", json::object()).status, 200);
  ksef_.AddReceived(ownSale("S/12/2026"), "", daysAgo(4));
  const std::string stranger = ksef_.AddReceived(ownSale("S/404/2026"), "", daysAgo(3));
  const std::string bought = ksef_.AddReceived(purchase(1), "", daysAgo(2));

  const json done = syncAndWait(api_);
  EXPECT_EQ(done["error"], "");
  EXPECT_EQ(done["own_sales"], 1);
  EXPECT_EQ(done["unmatched_sales"], json::array({stranger}));
  EXPECT_EQ(done["kept"], 1);
  std::map<std::string, json> kept = keptByNumber(api_);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept.count(bought));
}

TEST_F(PurchaseSyncServer, RefusesWhatCannotStart) {
  ApiResult bad = api_.Post("/api/v1/purchase/sync", {{"since", "2026-13-01"}});
  EXPECT_EQ(bad.status, 400) << bad.text;
  EXPECT_EQ(bad.json["errors"][0]["field"], "since");
  EXPECT_EQ(api_.Post("/api/v1/purchase/sync", {{"since", "2999-01-01"}}).status, 400);
  ksef_.HoldExports(1000);
  ASSERT_EQ(api_.Post("/api/v1/purchase/sync", json::object()).status, 202);
  ApiResult twice = api_.Post("/api/v1/purchase/sync", json::object());
  EXPECT_EQ(twice.status, 409) << twice.text;
  EXPECT_EQ(twice.json["message"], "pobieranie z KSeF już trwa");
}

TEST_F(PurchaseSync, RefusesWithoutTheBusinessNipOrToken) {
  TestServer server;
  Api api(server.Port());
  ApiResult unready = api.Post("/api/v1/purchase/sync", json::object());
  EXPECT_EQ(unready.status, 400) << unready.text;
  EXPECT_EQ(unready.json["message"], "wpisz NIP firmy w ustawieniach, aby pobierać faktury z KSeF");
}

// The program killed while a package is being prepared, then started again over the same folder: the
// role done before the kill is not fetched again from its start, and every invoice is kept once.
TEST_F(PurchaseSync, AKilledRunGoesOnFromItsLastKeptPackageAfterARestart) {
  TempDir home;
  std::set<std::string> numbers;
  for (int i = 0; i < 4; ++i) numbers.insert(ksef_.AddReceived(purchase(i), "", daysAgo(20 - i)));
  numbers.insert(ksef_.AddReceived(thirdParty(1), "", daysAgo(15)));
  ksef_.HoldExports(100000, 2);  // the second export (Podmiot3) never gets ready
  {
    ServeProcess first(home.Path());
    Api api(first.Port());
    configure(api);
    ASSERT_EQ(api.Post("/api/v1/purchase/sync", json::object()).status, 202);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (ksef_.Calls("export_status") < ksef_.Calls("export") + 2 || ksef_.Calls("export") < 2) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the second export was not polled";
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(api.Get("/api/v1/purchase").json["data"].size(), 4u);
    first.Kill();
  }
  ksef_.HoldExports(0);
  ServeProcess second(home.Path());
  Api api(second.Port());
  const json done = syncAndWait(api);
  EXPECT_EQ(done["error"], "");
  EXPECT_EQ(done["kept"], 1);
  std::map<std::string, json> kept = keptByNumber(api);
  ASSERT_EQ(kept.size(), 5u);
  for (const std::string& number : numbers) EXPECT_TRUE(kept.count(number)) << number;
  const auto subject2 = exportsOf("Subject2");
  ASSERT_EQ(subject2.size(), 2u);
  EXPECT_GT(subject2[1].from, subject2[0].from) << "the kept point survives the restart";
}

}  // namespace
}  // namespace quorvex::testing
