// Purchase invoices taken from KSeF one at a time by their KSeF number, against the test double: the
// exact bytes kept once with their hash and the fields read from them, a document that cannot be read
// kept and named, the business's own sales refused, KSeF's refusals and faults answered without keeping
// anything, and the user's own fields.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <sstream>

#include "apps/quorvex/ksef/ksef_number.h"
#include "ksef_double/ksef_double.h"
#include "platform/crypto/crypto.h"
#include "support/api_client.h"
#include "support/http_client.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

// The double is built with this token and configure() saves the same one, so the two must stay
// equal for a lookup to be let in.
constexpr const char* kToken = "20261218-EC-0B1C2D3E4F-5A6B7C8D9E-22|nip-7251801126|zakupy5ecret";
constexpr const char* kNip = "7251801126";  // the business: the buyer of the fixtures

// Binary mode matters here because the tests hash this text and compare it with the bytes the
// program gives back.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUORVEX_SOURCE_DIR) + "/tests/fixtures/received/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces each match and goes on after the inserted text, so a replacement that contains `from`
// is not replaced again. `from` must not be empty, or the loop would not end. Text without a match
// comes back unchanged and unreported.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The constructor's body runs after the members are built, so the URL is set once the server
// already exists: the tests depend on it being read later than that. The destructor's body, in
// turn, clears it before the members go.
class ReceivedInvoices : public ::testing::Test {
 protected:
  ReceivedInvoices() { ::setenv("QUORVEX_KSEF_URL", ksef_.BaseUrl().c_str(), 1); }
  ~ReceivedInvoices() override { ::unsetenv("QUORVEX_KSEF_URL"); }

  // Takes the settings as an argument so that a test can leave out the NIP or the token; the
  // environment is added in any case. The ASSERT leaves this function, not the test that called
  // it.
  void configure(const json& settings = {{"nip", kNip}, {"ksef_token", kToken}}) {
    json body = settings;
    body["ksef_environment"] = "test";
    ApiResult saved = api_.Post("/api/v1/settings/1", body);
    ASSERT_EQ(saved.status, 200) << saved.text;
  }
  ApiResult lookup(const std::string& number) const {
    return api_.Post("/api/v1/purchase/lookup", {{"ksef_number", number}});
  }
  // Counts the list without a year filter, so a document of any date would show up.
  std::size_t kept() const { return api_.Get("/api/v1/purchase").json["data"].size(); }

  // The order of these members matters: api_ needs the port of server_, and since members are
  // destroyed in reverse order, the double outlives the server that calls it.
  KsefDouble ksef_{kToken, kNip};
  TestServer server_;
  Api api_{server_.Port()};
};

TEST_F(ReceivedInvoices, KeepsTheExactBytesOnceWithTheFieldsReadFromThem) {
  configure();
  const std::string xml = fixture("fa3_vat.xml");
  const std::string number = ksef_.AddReceived(xml);

  ApiResult first = lookup(number);
  ASSERT_EQ(first.status, 200) << first.text;
  EXPECT_EQ(first.json["existing"], false);
  const json data = first.json["data"];
  EXPECT_EQ(data["source"], "ksef");
  EXPECT_EQ(data["ksef_number"], number);
  // The hash is of the raw document in standard Base64, so a single changed byte in what was kept
  // would show here.
  EXPECT_EQ(data["sha256"], crypto::Base64(crypto::Sha256(xml)));
  EXPECT_EQ(data["read_error"], "");
  EXPECT_EQ(data["kind"], "VAT");
  EXPECT_EQ(data["number"], "FV/0312/03/2026");
  EXPECT_EQ(data["seller_nip"], "5260250274");
  EXPECT_EQ(data["seller_name"], "Hurtownia Papieru „Ryza” Sp. z o.o.");
  EXPECT_EQ(data["issue_date"], "2026-03-02");
  EXPECT_EQ(data["sale_date"], "2026-02-27");
  EXPECT_EQ(data["due_date"], "2026-03-09");
  EXPECT_EQ(data["subtotal"], "1250.5");
  EXPECT_EQ(data["vat"], "250.04");
  EXPECT_EQ(data["total"], "1500.54");
  // Nothing has been paid yet, so the whole total is owed.
  EXPECT_EQ(data["owed"], "1500.54");
  EXPECT_EQ(data["account"], "61109010140000071219812874");
  EXPECT_EQ(data["rates"], json::parse(R"([{"rate":"23","net":"1000","vat":"230"},
                                           {"rate":"8","net":"250.5","vat":"20.04"}])"));
  const std::string id = std::to_string(data["ID"].get<uint64_t>());
  EXPECT_EQ(api_.Get("/api/v1/purchase/" + id + "/xml").text, xml);
  EXPECT_EQ(api_.Get("/api/v1/purchase/" + id).json["data"], data);

  // Asked again (typed in lower case with spaces), it is the kept one, and KSeF is not asked again.
  std::string typed = " " + number + " ";
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ApiResult second = lookup(typed);
  ASSERT_EQ(second.status, 200) << second.text;
  EXPECT_EQ(second.json["existing"], true);
  EXPECT_EQ(second.json["data"]["ID"], data["ID"]);
  // Still one call after two lookups: the second was answered from what was kept.
  EXPECT_EQ(ksef_.Calls("invoice"), 1);

  // The same bytes under another number are the same document.
  ApiResult copy = lookup(ksef_.AddReceived(xml));
  ASSERT_EQ(copy.status, 200) << copy.text;
  EXPECT_EQ(copy.json["existing"], true);
  EXPECT_EQ(copy.json["data"]["ID"], data["ID"]);

  ApiResult list = api_.Get("/api/v1/purchase?year=2026");
  ASSERT_EQ(list.status, 200) << list.text;
  ASSERT_EQ(list.json["data"].size(), 1u);
  EXPECT_EQ(list.json["owed"], "1500.54");
  // Entries of the list leave out the rates, which the answer for a single invoice carries.
  EXPECT_FALSE(list.json["data"][0].contains("rates"));
  EXPECT_EQ(api_.Get("/api/v1/purchase?year=2025").json["data"].size(), 0u);
  // A malformed year is an error, unlike a year without invoices, which gives an empty list.
  EXPECT_EQ(api_.Get("/api/v1/purchase?year=20x6").status, 400);
  EXPECT_EQ(api_.Get("/api/v1/purchase/999").status, 404);
  EXPECT_EQ(api_.Get("/api/v1/purchase/999/xml").status, 404);
}

TEST_F(ReceivedInvoices, KeepsADocumentThatCannotBeReadAndNamesWhy) {
  configure();
  // A decimal comma makes the gross amount unreadable while the XML stays well formed.
  const std::string broken = replaced(fixture("fa3_kor.xml"), "<P_15>-123.00</P_15>", "<P_15>-123,00</P_15>");
  ApiResult answer = lookup(ksef_.AddReceived(broken));
  ASSERT_EQ(answer.status, 200) << answer.text;
  EXPECT_EQ(answer.json["data"]["read_error"], "kwota P_15 nie jest liczbą: -123,00");
  // The total is null rather than zero, so an amount that could not be read is not taken for a
  // real 0.
  EXPECT_TRUE(answer.json["data"]["total"].is_null());
  const std::string id = std::to_string(answer.json["data"]["ID"].get<uint64_t>());
  EXPECT_EQ(api_.Get("/api/v1/purchase/" + id + "/xml").text, broken);
  ApiResult list = api_.Get("/api/v1/purchase?year=2019");
  ASSERT_EQ(list.json["data"].size(), 1u) << "an unreadable document shows in every year";
  // With no readable total, the document adds nothing to what is owed.
  EXPECT_EQ(list.json["owed"], "0");
}

TEST_F(ReceivedInvoices, RefusesWhatItMustNotKeep) {
  const std::string xml = fixture("fa3_vat.xml");
  // No NIP and no token yet.
  const std::string number = ksef_.AddReceived(xml);
  // The settings are filled in step by step: with nothing saved the NIP is asked for, with only
  // the NIP saved the token is, and the cases below run once both are there.
  ApiResult unready = lookup(number);
  EXPECT_EQ(unready.status, 400) << unready.text;
  EXPECT_EQ(unready.json["message"], "wpisz NIP firmy w ustawieniach, aby pobierać faktury z KSeF");
  configure({{"nip", kNip}});
  EXPECT_EQ(lookup(number).json["message"], "brak tokenu KSeF ani certyfikatu: wpisz token w ustawieniach");
  configure();

  // A well-formed number that the double was not given. The first case keeps its 33 characters up
  // to the last hyphen and changes the two check characters: if the last one is 0 they become
  // "11", otherwise "00", so they differ from the right ones in either case.
  const std::string unknown = ksef::MakeKsefNumber("5260250274", "20260302", "0A1B2C3D4E5F");
  struct Case {
    const char* name;
    // A function, because it also sets up the double and must run just before its own lookup. The
    // cases depend on their order: the wrong hashes turned on by one are turned off by the next.
    std::function<std::string()> prepare;  // the number to look up
    int status;
    const char* message;
  } cases[] = {
      {"not a KSeF number", [&] { return unknown.substr(0, 33) + (unknown[34] == '0' ? "11" : "00"); }, 400,
       nullptr},
      {"a number KSeF does not know", [&] { return unknown; }, 404,
       "KSeF nie zna faktury o tym numerze dla tej firmy"},
      {"an invoice of other parties", [&] { return ksef_.AddReceived(replaced(xml, kNip, "9512345678")); },
       404, "KSeF nie zna faktury o tym numerze dla tej firmy"},
      {"the business's own sale",
       [&] {
         // Swaps the two NIPs through a placeholder, innermost call first: the seller's becomes
         // "@seller@", the buyer's becomes 5260250274, then the placeholder becomes 7251801126.
         // Replacing directly would leave both parties with the same NIP.
         return ksef_.AddReceived(replaced(
             replaced(replaced(xml, "5260250274", "@seller@"), kNip, "5260250274"), "@seller@", kNip));
       },
       400, "to faktura sprzedaży tej firmy (sprzedawca ma jej NIP), nie faktura zakupu"},
      {"bytes that do not match KSeF's hash",
       [&] {
         ksef_.AnnounceWrongHashes(true);
         return ksef_.AddReceived(replaced(xml, "FV/0312/03/2026", "FV/1"));
       },
       502, "pobrana faktura nie zgadza się ze skrótem podanym przez KSeF; spróbuj ponownie"},
      {"KSeF asks to wait",
       [&] {
         ksef_.AnnounceWrongHashes(false);
         // The last number is the wait in seconds, which the message has to repeat.
         ksef_.Inject({"invoice", 429, 1, 30});
         return ksef_.AddReceived(replaced(xml, "FV/0312/03/2026", "FV/2"));
       },
       429, "KSeF prosi o przerwę: spróbuj za 30 s"},
      {"KSeF fails",
       [&] {
         ksef_.Inject({"invoice", 500, 1});
         return ksef_.AddReceived(replaced(xml, "FV/0312/03/2026", "FV/3"));
       },
       502, "KSeF: błąd serwera (500)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiResult answer = lookup(c.prepare());
    EXPECT_EQ(answer.status, c.status) << answer.text;
    // A case without a message is refused as a field error, so the field is checked instead.
    if (c.message) {
      EXPECT_EQ(answer.json["message"], c.message);
    } else {
      EXPECT_EQ(answer.json["errors"][0]["field"], "ksef_number");
    }
    // Checked after each case, so a document kept by mistake is blamed on the case that kept it.
    EXPECT_EQ(kept(), 0u);
  }
  // The wait KSeF asks for is passed on.
  ksef_.Inject({"invoice", 429, 1, 7});
  const std::string throttled = ksef_.AddReceived(replaced(xml, "FV/0312/03/2026", "FV/4"));
  // Sent with PostJSON because its result gives access to the response headers.
  HttpResult waited =
      PostJSON(server_.Port(), "/api/v1/purchase/lookup", json{{"ksef_number", throttled}}.dump());
  EXPECT_EQ(waited.status, 429);
  EXPECT_EQ(waited.Header("retry-after"), "7");
  EXPECT_EQ(api_.Post("/api/v1/purchase/lookup", json::object()).status, 400);
  EXPECT_EQ(api_.Post("/api/v1/purchase/lookup", {{"ksef_number", 12}}).status, 400);
}

TEST_F(ReceivedInvoices, TheUserRecordsPaymentBookingAndANote) {
  configure();
  ApiResult answer = lookup(ksef_.AddReceived(fixture("fa3_vat.xml")));
  ASSERT_EQ(answer.status, 200) << answer.text;
  const std::string path = "/api/v1/purchase/" + std::to_string(answer.json["data"]["ID"].get<uint64_t>());

  // A decimal comma is accepted in what the user types and comes back as "1000.5"; 1500.54 -
  // 1000.5 leaves 500.04 owed.
  ApiResult paid = api_.Post(path, {{"paid_amount", "1000,50"}, {"paid_date", "2026-03-05"}});
  ASSERT_EQ(paid.status, 200) << paid.text;
  EXPECT_EQ(paid.json["data"]["paid_amount"], "1000.5");
  EXPECT_EQ(paid.json["data"]["paid_date"], "2026-03-05");
  EXPECT_EQ(paid.json["data"]["owed"], "500.04");
  EXPECT_EQ(paid.json["data"]["booked"], false);

  ApiResult booked = api_.Post(path, {{"booked", true}, {"note", "Księgowano w marcu — KPiR poz. 17"}});
  ASSERT_EQ(booked.status, 200) << booked.text;
  EXPECT_EQ(booked.json["data"]["booked"], true);
  EXPECT_EQ(booked.json["data"]["note"], "Księgowano w marcu — KPiR poz. 17");
  EXPECT_EQ(booked.json["data"]["paid_amount"], "1000.5") << "fields not given stay";
  EXPECT_EQ(api_.Get("/api/v1/purchase").json["owed"], "500.04");

  // Each body has one bad field, so the first error must name it: three decimals, a negative
  // amount, a date in another format, text for a boolean, and a note one character too long.
  struct Case {
    json body;
    const char* field;
  } refused[] = {
      {{{"paid_amount", "12.345"}}, "ReceivedInvoice.PaidAmount"},
      {{{"paid_amount", "-5"}}, "ReceivedInvoice.PaidAmount"},
      {{{"paid_date", "05.03.2026"}}, "ReceivedInvoice.PaidDate"},
      {{{"booked", "tak"}}, "ReceivedInvoice.Booked"},
      {{{"note", std::string(2001, 'x')}}, "ReceivedInvoice.Note"},
  };
  for (const Case& c : refused) {
    ApiResult answer = api_.Post(path, c.body);
    EXPECT_EQ(answer.status, 400) << c.body.dump();
    EXPECT_EQ(answer.json["errors"][0]["field"], c.field) << c.body.dump();
  }
  // The refused requests must not have changed what was saved before them.
  json now = api_.Get(path).json["data"];
  EXPECT_EQ(now["paid_amount"], "1000.5");
  EXPECT_EQ(now["note"], "Księgowano w marcu — KPiR poz. 17");

  // A note of 2000 Polish letters fits; the paid date can be cleared.
  EXPECT_EQ(api_.Post(path, {{"note", replaced(std::string(2000, 'x'), "x", "ż")}}).status, 200);
  // An explicit null clears the date, while a field left out keeps its value.
  EXPECT_TRUE(api_.Post(path, {{"paid_date", nullptr}}).json["data"]["paid_date"].is_null());
  EXPECT_EQ(api_.Post("/api/v1/purchase/999", {{"booked", true}}).status, 404);
}

}  // namespace
}  // namespace quorvex::testing
