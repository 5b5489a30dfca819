// POST /api/v1/invoice/:id/correction against the real program: corrections of an issued invoice
// stored with their differences, exported as KOR documents that the FA(3) schema accepts, and the
// requests the program refuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "apps/quorvex/models/correction.h"
#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/issuing.h"
#include "apps/quorvex/models/ksef_document.h"
#include "apps/quorvex/models/payments.h"
#include "initializers/database.h"
#include "platform/money/decimal.h"
#include "platform/storage/database.h"
#include "platform/storage/query.h"
#include "support/api_client.h"
#include "support/ksef_schema.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using money::Decimal;
using nlohmann::json;

// Drives the correction endpoint over HTTP and compares the JSON answers, the stored rows and the
// exported XML with one another. The usual path is issued(), which creates and issues the invoice
// of invoiceJson(), then sameLines(), which copies its lines with links back to them, then an edit
// of that copy, and correct(), which posts it. Each test has its own server and a fixed today, so
// numbers and due states are predictable. Some tests also use initializers::DB() directly, to put
// a row into a state the API does not give or to make a write fail.
json line(const char* name, const char* quantity, const char* price, const char* rate) {
  // Quantity, price and rate travel as strings, so no binary floating-point value stands between
  // the test and the program's decimal parsing.
  return {{"product_name", name}, {"unit", "szt."},   {"quantity", quantity},
          {"price", price},       {"vat_rate", rate}, {"zw", false}};
}

// The dates matter to the tests: 14 days from 2026-03-07 end on 2026-03-21, which is past on the
// fixed today of 2026-04-10, so an unpaid rest is overdue. Corrections dated 2026-04-01 lie after
// the invoice, as the program demands.
json invoiceJson(const std::string& number) {
  return {{"invoice_vat", "true"},
          {"invoice_date", "2026-03-07"},
          {"sell_date", "2026-03-07"},
          {"invoice_town", "Kraków"},
          {"invoice_number", number},
          {"c_name", "Odbiorca Sp. z o.o."},
          {"c_nip", "7251801126"},
          {"c_postcode", "90-001"},
          {"c_town", "Łódź"},
          {"c_address_1", "Piotrkowska 1"},
          {"me_name", "Firma Jan Kowalski"},
          {"me_nip", "5260250274"},
          {"me_postcode", "31-147"},
          {"me_town", "Kraków"},
          {"me_address_1", "Długa 5"},
          {"payment_type", "2"},
          {"due_payment_days", "14"},
          // nets: 200 + 50 at 23 % (VAT 57.50), 30 at 8 % (VAT 2.40): total 339.90
          {"items", json::array({line("Usługa A", "2", "100", "23"), line("Towar B", "1", "50", "23"),
                                 line("Towar C", "3", "10", "8")})}};
}

// get<std::string>() throws if the value is not a string, so this also holds the API to sending
// amounts as text.
Decimal amount(const json& value) { return Decimal::FromString(value.get<std::string>()); }

// Adds up the direct children of `fa` whose names start with `prefix`; rfind(prefix, 0) can match
// only at position 0. Fields inside the rows are not reached, and without a match the sum is zero.
Decimal sumOf(pugi::xml_node fa, const char* prefix) {
  Decimal sum = Decimal::Zero();
  for (pugi::xml_node field : fa.children()) {
    if (std::string(field.name()).rfind(prefix, 0) == 0) sum += Decimal::FromString(field.text().get());
  }
  return sum;
}

class InvoiceCorrection : public ::testing::Test {
 protected:
  // Today is fixed because it is the default date of a correction and decides whether a payment is
  // overdue.
  void SetUp() override { models::SetToday(models::CustomDate::Parse("2026-04-10")); }
  // The date is set for the whole process, so it is cleared here; otherwise the next test suite
  // would run on 2026-04-10.
  void TearDown() override { models::SetToday(std::nullopt); }

  // An invoice saved through the API and issued; its JSON as stored.
  json issued(const std::string& number) {
    // Creating leaves a draft, and a draft cannot be corrected, so the invoice is issued in a
    // second request.
    json saved = api.Create("invoice", invoiceJson(number));
    ApiResult issue = api.Post("/api/v1/invoice/" + id(saved) + "/issue", json::object());
    // EXPECT and not ASSERT: the fatal assertions of gtest return without a value, which a
    // function returning json does not allow.
    EXPECT_EQ(issue.status, 200) << issue.text;
    return issue.json.at("data");
  }
  static std::string id(const json& invoice) { return std::to_string(invoice.at("ID").get<uint64_t>()); }
  // `i` counts from 0, as the index in error fields such as Invoice.Items[1] does.
  static uint64_t lineId(const json& invoice, std::size_t i) { return invoice.at("items").at(i).at("ID"); }

  // The lines of `invoice` as they stand, each naming the line it replaces.
  static json sameLines(const json& invoice) {
    json items = json::array();
    for (const json& l : invoice.at("items")) {
      json copy = l;
      copy["corrected_line"] = l.at("ID");
      // The old ID lives on only in corrected_line, so the copy is a line of the new correction
      // and not the stored line itself.
      copy.erase("ID");
      items.push_back(copy);
    }
    return items;
  }

  // `invoice` may itself be a correction. The answer is returned unchecked, because the refusal
  // tests need its status and errors.
  ApiResult correct(const json& invoice, const json& body) {
    return api.Post("/api/v1/invoice/" + id(invoice) + "/correction", body);
  }

  // The server must be declared before `api`: members are initialised in the order of declaration,
  // and `api` asks the server for its port.
  TestServer server;
  Api api{server.Port()};
};

// One kind of change and what it must lead to. The amounts are differences from the corrected
// invoice, not the totals after it.
struct CorrectionCase {
  const char* name;
  const char* reason;
  // The request's changes, given the invoice corrected.
  std::function<json(const json&)> changes;
  const char* subtotal;
  const char* vat;
  const char* total;
  int beforeRows;  // FaWiersz rows marked StanPrzed
  // True when the document must also carry the old buyer, in Podmiot2K.
  bool buyerChanged;
};

std::vector<CorrectionCase> correctionCases() {
  // Turns an edit of the lines into a request body. It repeats the copying of sameLines(), which
  // is a protected member of the fixture and out of reach for a free function. `edit` is captured
  // by value, since the returned lambda is called after this function has ended.
  auto withLines = [](std::function<void(json&)> edit) {
    return [edit](const json& invoice) {
      json items = json::array();
      for (const json& l : invoice.at("items")) {
        json copy = l;
        copy["corrected_line"] = l.at("ID");
        copy.erase("ID");
        items.push_back(copy);
      }
      edit(items);
      return json{{"items", items}};
    };
  };
  // The first line is 2 × 100 at 23 %: at a price of 90 its net falls from 200 to 180 and its VAT
  // from 46 to 41.40, which gives -20, -4.60 and -24.60. Returning 2 of 3 pieces at 10 gives -20
  // net and -1.60 VAT at 8 %. Moving a net of 50 from 23 % to 8 % leaves the net alone and lowers
  // the VAT from 11.50 to 4.
  return {
      {"price down on one line", "Rabat po reklamacji",
       withLines([](json& items) { items[0]["price"] = "90"; }), "-20", "-4.6", "-24.6", 1, false},
      {"quantity returned", "Zwrot 2 szt. towaru C",
       withLines([](json& items) { items[2]["quantity"] = "1"; }), "-20", "-1.6", "-21.6", 1, false},
      {"rate changed from 23 to 8", "Błędna stawka VAT",
       withLines([](json& items) { items[1]["vat_rate"] = "8"; }), "0", "-7.5", "-7.5", 1, false},
      {"a line removed", "Towar B nie został dostarczony", withLines([](json& items) { items.erase(1); }),
       "-50", "-11.5", "-61.5", 1, false},
      {"a line added", "Pominięta usługa",
       withLines([](json& items) { items.push_back(line("Dojazd", "1", "40", "8")); }), "40", "3.2", "43.2",
       0, false},
      {"the buyer's address corrected", "Błędny adres nabywcy",
       [](const json&) {
         // No "items" are sent, so the lines stay as they were. The differences are then zero, yet
         // the correction is accepted because the buyer has changed.
         return json{{"c_address_1", "Piotrkowska 100"}, {"c_postcode", "90-004"}};
       },
       "0", "0", "0", 0, true},
  };
}

// Each correction is stored with its differences, numbered by its own pattern, and exported as a
// schema-valid KOR document whose P_15 is the stored difference.
TEST_F(InvoiceCorrection, StoresEachKindOfCorrectionAndExportsItAsAValidDocument) {
  // All cases run on one server with one correction per invoice, so `n` is both the invoice's
  // number and the expected number of its correction: FV/3/2026 is corrected by KOR/3/2026.
  int n = 0;
  for (const CorrectionCase& c : correctionCases()) {
    const json invoice = issued("FV/" + std::to_string(++n) + "/2026");
    json body = c.changes(invoice);
    body["reason"] = c.reason;
    body["correction_type"] = 2;
    body["invoice_date"] = "2026-04-01";
    ApiResult answer = correct(invoice, body);
    // A fatal check, because everything below reads from "data" of this answer.
    ASSERT_EQ(answer.status, 200) << c.name << "\n" << answer.text;
    const json kor = answer.json.at("data");
    EXPECT_EQ(kor.at("kind"), "KOR") << c.name;
    EXPECT_EQ(kor.at("corrected_id"), invoice.at("ID")) << c.name;
    EXPECT_EQ(kor.at("invoice_number"), "KOR/" + std::to_string(n) + "/2026") << c.name;
    EXPECT_EQ(kor.at("correction_reason"), c.reason) << c.name;
    EXPECT_EQ(kor.at("corrected_number"), invoice.at("invoice_number")) << c.name;
    // A correction is issued by the request that creates it; no separate issue call follows.
    EXPECT_FALSE(kor.at("issued_at").is_null()) << c.name;
    EXPECT_EQ(amount(kor.at("subtotal")), Decimal::FromString(c.subtotal)) << c.name;
    EXPECT_EQ(amount(kor.at("vat")), Decimal::FromString(c.vat)) << c.name;
    EXPECT_EQ(amount(kor.at("total")), Decimal::FromString(c.total)) << c.name;

    // Read back as stored, and the corrected invoice stays an ordinary one.
    EXPECT_EQ(api.Get("/api/v1/invoice/" + id(kor)).json.at("data").at("total"), kor.at("total")) << c.name;
    EXPECT_EQ(api.Get("/api/v1/invoice/" + id(invoice)).json.at("data").at("kind"), "VAT") << c.name;

    ApiResult document = api.Get("/api/v1/invoice/" + id(kor) + "/ksef");
    ASSERT_EQ(document.status, 200) << c.name << "\n" << document.text;
    SchemaVerdict verdict = ValidateKsef(document.text);
    EXPECT_TRUE(verdict.valid) << c.name << "\n" << verdict.output << "\n" << document.text;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(document.text.c_str())) << c.name;
    pugi::xml_node fa = doc.document_element().child("Fa");
    EXPECT_STREQ(fa.child_value("RodzajFaktury"), "KOR") << c.name;
    // The reason is wrapped in std::string so that the contents are compared; two char pointers
    // would be compared by address.
    EXPECT_EQ(fa.child_value("PrzyczynaKorekty"), std::string(c.reason)) << c.name;
    EXPECT_STREQ(fa.child_value("TypKorekty"), "2") << c.name;
    EXPECT_EQ(fa.child("DaneFaKorygowanej").child_value("NrFaKorygowanej"), invoice.at("invoice_number"))
        << c.name;
    EXPECT_STREQ(fa.child("DaneFaKorygowanej").child_value("DataWystFaKorygowanej"), "2026-03-07") << c.name;
    // This invoice was never sent to KSeF, so the document carries the NrKSeFN mark. The test with
    // a KSeF number expects the opposite pair.
    EXPECT_STREQ(fa.child("DaneFaKorygowanej").child_value("NrKSeFN"), "1") << c.name;
    EXPECT_EQ(Decimal::FromString(fa.child_value("P_15")), amount(kor.at("total"))) << c.name;
    // The net fields and the VAT fields must add up to the total by themselves: for the lowered
    // price, -20 and -4.60 give -24.60.
    EXPECT_EQ(sumOf(fa, "P_13_") + sumOf(fa, "P_14_"), Decimal::FromString(fa.child_value("P_15"))) << c.name;
    int before = 0;
    Decimal rowsNet = Decimal::Zero();
    for (pugi::xml_node row : fa.children("FaWiersz")) {
      const Decimal net = Decimal::FromString(row.child_value("P_11"));
      // A row marked StanPrzed shows the line as it was, so its net is subtracted, and the other
      // rows are added. The lowered price gives -200 + 180 = -20. An unchanged line listed only
      // once would spoil this sum, so the check also shows that such lines are left out.
      if (row.child("StanPrzed")) {
        ++before;
        rowsNet = rowsNet - net;
      } else {
        rowsNet += net;
      }
    }
    EXPECT_EQ(before, c.beforeRows) << c.name;
    EXPECT_EQ(rowsNet, amount(kor.at("subtotal"))) << c.name;
    // A missing child is an empty node in pugixml, which converts to false.
    EXPECT_EQ(static_cast<bool>(fa.child("Podmiot2K")), c.buyerChanged) << c.name;
    if (c.buyerChanged) {
      // Podmiot2 holds the buyer after the correction and Podmiot2K the buyer before it.
      EXPECT_STREQ(doc.document_element().child("Podmiot2").child("Adres").child_value("AdresL1"),
                   "Piotrkowska 100");
      EXPECT_STREQ(fa.child("Podmiot2K").child("Adres").child_value("AdresL1"), "Piotrkowska 1");
    }
  }
}

// A correction of a correction starts from the state after the first one; the differences of the
// chain add up to the change from the invoice to the last state.
TEST_F(InvoiceCorrection, ACorrectionOfACorrectionStartsFromTheStateAfterIt) {
  const json invoice = issued("FV/1/2026");
  json first{{"reason", "Rabat"},
             {"correction_type", 2},
             {"invoice_date", "2026-04-01"},
             {"items", sameLines(invoice)}};
  first["items"][0]["price"] = "90";
  ApiResult one = correct(invoice, first);
  ASSERT_EQ(one.status, 200) << one.text;
  const json kor1 = one.json.at("data");

  // The lines come from kor1, not from the invoice: they already carry the price 90, and
  // corrected_line names the lines of kor1. The type is sent as the string "1" here and as a
  // number in the first request; both are accepted.
  json second{{"reason", "Dalszy rabat"}, {"correction_type", "1"}, {"items", sameLines(kor1)}};
  second["items"][0]["price"] = "80";
  ApiResult two = correct(kor1, second);
  ASSERT_EQ(two.status, 200) << two.text;
  const json kor2 = two.json.at("data");
  EXPECT_EQ(kor2.at("corrected_id"), kor1.at("ID"));
  EXPECT_EQ(kor2.at("corrected_number"), "KOR/1/2026");
  EXPECT_EQ(kor2.at("invoice_number"), "KOR/2/2026");
  EXPECT_EQ(kor2.at("invoice_date"), "2026-04-10");  // today, when the request gives no date
  // Only the step from 90 to 80 counts: 2 × 10 is 20 net and 4.60 VAT. Measured from the invoice's
  // price of 100 it would be -49.20.
  EXPECT_EQ(amount(kor2.at("total")), Decimal::FromString("-24.6"));
  // 339.90 - 24.60 - 24.60 = 290.70, the invoice with its first line at 80: 230 + 52.90 VAT for
  // the 23 % lines and 32.40 for the last.
  EXPECT_EQ(amount(invoice.at("total")) + amount(kor1.at("total")) + amount(kor2.at("total")),
            Decimal::FromString("290.70"));

  ApiResult document = api.Get("/api/v1/invoice/" + id(kor2) + "/ksef");
  ASSERT_EQ(document.status, 200) << document.text;
  EXPECT_TRUE(ValidateKsef(document.text).valid) << document.text;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(document.text.c_str()));
  pugi::xml_node fa = doc.document_element().child("Fa");
  EXPECT_STREQ(fa.child("DaneFaKorygowanej").child_value("NrFaKorygowanej"), "KOR/1/2026");
  EXPECT_STREQ(fa.child_value("TypKorekty"), "1");
  // The order of the rows counts: the state before comes first with 90, and the row right after it
  // has the new 80.
  pugi::xml_node was = fa.child("FaWiersz");
  ASSERT_TRUE(was.child("StanPrzed"));
  EXPECT_STREQ(was.child_value("P_9A"), "90");
  EXPECT_STREQ(was.next_sibling("FaWiersz").child_value("P_9A"), "80");
}

TEST_F(InvoiceCorrection, ACorrectionOfAnInvoiceSentToKsefCarriesItsKsefNumber) {
  const json invoice = issued("FV/1/2026");
  const std::string ksefNumber = "5260250274-20260307-0123AB-CDEF01-23";
  // The number is written straight into the row, which puts the invoice in the state of one
  // already sent without any contact with KSeF.
  initializers::DB().Write([&](storage::Connection& tx) {
    tx.Exec("UPDATE `invoices` SET `ksef_number` = ? WHERE `id` = ?",
            {ksefNumber, static_cast<int64_t>(invoice.at("ID").get<uint64_t>())});
    return 0;
  });
  json body{{"reason", "Zwrot"}, {"correction_type", 3}, {"items", sameLines(invoice)}};
  body["items"][2]["quantity"] = "2";
  ApiResult answer = correct(invoice, body);
  ASSERT_EQ(answer.status, 200) << answer.text;
  ApiResult document = api.Get("/api/v1/invoice/" + id(answer.json.at("data")) + "/ksef");
  ASSERT_EQ(document.status, 200) << document.text;
  EXPECT_TRUE(ValidateKsef(document.text).valid) << document.text;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(document.text.c_str()));
  pugi::xml_node corrected = doc.document_element().child("Fa").child("DaneFaKorygowanej");
  EXPECT_STREQ(corrected.child_value("NrKSeF"), "1");
  EXPECT_EQ(corrected.child_value("NrKSeFFaKorygowanej"), ksefNumber);
  // The two marks exclude each other: with a KSeF number present, NrKSeFN must not appear.
  EXPECT_FALSE(corrected.child("NrKSeFN"));
}

// The invoice's total after its corrections is what the buyer owes: payments are counted against it,
// and the list shows each correction right under its invoice.
TEST_F(InvoiceCorrection, PaymentsCountAgainstTheTotalAfterCorrectionsAndTheListGroupsThem) {
  const json invoice = issued("FV/1/2026");
  const json other = issued("FV/2/2026");
  json body{{"reason", "Zwrot"}, {"correction_type", 2}, {"items", sameLines(invoice)}};
  body["items"].erase(1);  // -61.50
  const json kor1 = correct(invoice, body).json.at("data");
  json again{{"reason", "Rabat"}, {"correction_type", 2}, {"items", sameLines(kor1)}};
  again["items"][0]["price"] = "90";  // -24.60
  const json kor2 = correct(kor1, again).json.at("data");

  const std::string target = "/api/v1/invoice/" + id(invoice);
  // 339.90 - 61.50 - 24.60 = 253.80. The second correction names kor1 as its target, yet it counts
  // towards the invoice at the start of the chain.
  EXPECT_EQ(amount(api.Get(target).json.at("data").at("effective_total")), Decimal::FromString("253.80"));
  // The field is present only where corrections exist, so a reader of the JSON must cope with its
  // absence.
  EXPECT_FALSE(api.Get("/api/v1/invoice/" + id(other)).json.at("data").contains("effective_total"));
  // One hundredth above the corrected total, though far below the original 339.90: the limit has
  // to be the total after corrections.
  ApiResult tooMuch = api.Put(target + "/payment", {{"paid_amount", "253.81"}});
  EXPECT_EQ(tooMuch.status, 400) << tooMuch.text;
  EXPECT_EQ(tooMuch.json.at("errors").at(0).at("validation"), "max_total");
  // 200 of 253.80 leaves 53.80 open after the due date, hence "overdue".
  EXPECT_EQ(api.Put(target + "/payment", {{"paid_amount", "200"}}).json.at("data").at("payment_state"),
            "overdue");
  // A payment belongs to the invoice; the correction itself takes none.
  EXPECT_EQ(api.Put("/api/v1/invoice/" + id(kor1) + "/payment", {{"paid_amount", "1"}}).status, 400);

  // Order and sum must be the same whether the list is asked for with lines or without.
  for (const char* lines : {"1", "0"}) {
    ApiResult list = api.Get(std::string("/api/v1/invoice/?sort=ID%20DESC&lines=") + lines);
    ASSERT_EQ(list.status, 200) << list.text;
    std::vector<std::string> order;
    for (const json& row : list.json.at("data")) order.push_back(row.at("invoice_number").get<std::string>());
    // By ID alone the corrections, created last, would come first. Instead the invoices follow the
    // requested descending order, and each one's corrections stand below it from oldest to newest.
    EXPECT_EQ(order, (std::vector<std::string>{"FV/2/2026", "FV/1/2026", "KOR/1/2026", "KOR/2/2026"}))
        << lines;
    // 339.90 of the other invoice and 53.80 of this one.
    EXPECT_EQ(Decimal::FromString(list.json.at("owed").get<std::string>()), Decimal::FromString("393.70"))
        << lines;
  }
  // The amount is added to what was paid before: 200 + 53.80 = 253.80, the whole corrected total.
  // The refused 253.81 has therefore left nothing behind.
  EXPECT_EQ(api.Put(target + "/payment", {{"paid_amount", "53.80"}}).json.at("data").at("payment_state"),
            "paid");
}

TEST_F(InvoiceCorrection, TakesItsNumberFromTheCorrectionPatternOfTheSettings) {
  const json invoice = issued("FV/1/2026");
  initializers::DB().Write([&](storage::Connection& tx) {
    // Month and year come from the correction's invoice_date: 2026-04-01 turns the pattern into
    // KOR-04/1/26.
    tx.Exec("UPDATE `settings` SET `correction_numbering` = ? WHERE `id` = 1",
            {std::string("KOR-{MM}/{n}/{YY}")});
    return 0;
  });
  json body{{"reason", "Rabat"},
            {"correction_type", 2},
            {"invoice_date", "2026-04-01"},
            {"items", sameLines(invoice)}};
  body["items"][0]["price"] = "99";
  EXPECT_EQ(correct(invoice, body).json.at("data").at("invoice_number"), "KOR-04/1/26");
  body["items"][0]["price"] = "98";
  // The original invoice is corrected a second time, by its own line ids and not those of the
  // first correction. That is accepted, and the counter moves to 2.
  EXPECT_EQ(correct(invoice, body).json.at("data").at("invoice_number"), "KOR-04/2/26");
  // The invoices' own numbering goes on as it was.
  EXPECT_EQ(api.Get("/api/v1/invoice/next-number?date=2026-04-01").json.at("invoice_number"), "1/2026");
}

// The kind and the KSeF state are typed in the program and stored as the texts they always were: a
// file of an earlier version (no kind) reads as VAT, and a save that does not name the kind leaves a
// correction a correction.
TEST_F(InvoiceCorrection, KindAndKsefStateKeepTheirStoredTexts) {
  const json invoice = issued("FV/1/2026");
  json body{{"reason", "Rabat"}, {"correction_type", 2}, {"items", sameLines(invoice)}};
  body["items"][0]["price"] = "99";
  const json correction = correct(invoice, body).json.at("data");
  EXPECT_EQ(correction.at("kind"), "KOR");
  // Reads the column with plain SQL, because the model turns an empty or missing kind into VAT and
  // would hide what is stored. COALESCE makes a NULL visible as a text of its own.
  auto storedKind = [&](const json& record) {
    storage::Connection connection = initializers::DB().Acquire();
    auto statement = connection.Prepare("SELECT COALESCE(`kind`, '<null>') FROM `invoices` WHERE `id` = ?");
    statement->bind(1, static_cast<int64_t>(record.at("ID").get<uint64_t>()));
    EXPECT_TRUE(statement->executeStep());
    return statement->getColumn(0).getString();
  };
  EXPECT_EQ(storedKind(invoice), "VAT");
  EXPECT_EQ(storedKind(correction), "KOR");

  // Both forms of a missing kind are tried. They are SQL literals joined into the statement, since
  // a bound '' or NULL would have to be passed as a value; only the id is bound.
  for (const char* older : {"''", "NULL"}) {
    initializers::DB().Write([&](storage::Connection& tx) {
      return tx.Exec(
          std::string("UPDATE `invoices` SET `kind` = ") + older + ", `ksef_state` = 'sent' WHERE `id` = ?",
          {static_cast<int64_t>(invoice.at("ID").get<uint64_t>())});
    });
    const json read = api.Get("/api/v1/invoice/" + id(invoice)).json.at("data");
    EXPECT_EQ(read.at("kind"), "VAT") << older;
    EXPECT_EQ(read.at("ksef_state"), "sent") << older;
  }
  // A partial update that carries no kind (the record's zero value) leaves the stored one (of a
  // correction made a draft here, as an issued one takes no update at all).
  initializers::DB().Write([&](storage::Connection& tx) {
    tx.Exec("UPDATE `invoices` SET `issued_at` = NULL WHERE `id` = ?",
            {static_cast<int64_t>(correction.at("ID").get<uint64_t>())});
    models::Invoice stored = storage::FindByID<models::Invoice>(tx, correction.at("ID").get<uint64_t>());
    // A record with nothing set but the annotation. Its Kind holds the default value, which
    // Update() must treat as not given; written out, it would turn the correction into an ordinary
    // invoice.
    models::Invoice changes;
    changes.Annotation = "uwaga";
    return storage::Update(tx, stored, changes);
  });
  // Checked in the column and again through the API, because a missing kind would read as VAT
  // there.
  EXPECT_EQ(storedKind(correction), "KOR");
  EXPECT_EQ(api.Get("/api/v1/invoice/" + id(correction)).json.at("data").at("kind"), "KOR");
}

// Saving a correction (or issuing an invoice) and keeping its KSeF document are one write: a failure
// (or a kill) while the document is kept leaves neither, and the number is not used up.
TEST_F(InvoiceCorrection, ACorrectionOrAnIssueIsNeverStoredWithoutItsKeptDocument) {
  const json invoice = issued("FV/1/2026");
  // The model function is called directly, as the HTTP route offers no way to pass in a keeper
  // that fails.
  models::CorrectionRequest request;
  request.Reason = "Rabat";
  request.Type = 2;
  request.Changes = {{"items", sameLines(invoice)}};
  request.Changes["items"][0]["price"] = "99";
  const uint64_t invoiceId = invoice.at("ID").get<uint64_t>();
  uint64_t keptFor = 0;
  // Takes the place of the function that keeps the document. It notes the id it was called with,
  // confirms that the correction is visible inside the open write, and then throws to break that
  // write off.
  auto failingKeep = [&](storage::Connection& tx, uint64_t id) {
    keptFor = id;
    // The correction is in the write already when its document is kept.
    EXPECT_EQ(storage::FindByID<models::Invoice>(tx, id).Kind, models::InvoiceKind::Correction);
    throw std::runtime_error("the document could not be kept");
  };
  std::vector<validation::ErrorResponse> report;
  // The exception must come out of CreateCorrection() and not be swallowed or turned into an entry
  // in `report`.
  EXPECT_THROW(models::CreateCorrection(initializers::DB(), invoiceId, request, report, failingKeep),
               std::runtime_error);
  // Shows that the keeper was reached. Without it, the next check would pass for id 0 even if
  // nothing had been written in the first place.
  EXPECT_NE(keptFor, 0u);
  EXPECT_THROW(storage::FindByID<models::Invoice>(initializers::DB(), keptFor), storage::RecordNotFound);
  EXPECT_EQ(api.Get("/api/v1/invoice/").json.at("data").size(), 1u);

  // The next correction takes the number the failed one would have had, and the program's own keeper
  // keeps the document of an issued invoice in the issuing write.
  ApiResult answer =
      correct(invoice, {{"reason", "Rabat"}, {"correction_type", 2}, {"items", request.Changes["items"]}});
  ASSERT_EQ(answer.status, 200) << answer.text;
  // The failed attempt has not used up a number, so this is the first correction and not the
  // second.
  EXPECT_EQ(answer.json.at("data").at("invoice_number"), "KOR/1/2026");

  // The same demand on issuing: when the keeper fails, the invoice has to remain a draft without a
  // document.
  const json draft = api.Create("invoice", invoiceJson("FV/2/2026"));
  const uint64_t draftId = draft.at("ID").get<uint64_t>();
  EXPECT_THROW(
      models::IssueInvoice(initializers::DB(), draftId,
                           [](storage::Connection&, uint64_t) { throw std::runtime_error("killed"); }),
      std::runtime_error);
  EXPECT_FALSE(storage::FindByID<models::Invoice>(initializers::DB(), draftId).IssuedAt.has_value());
  {
    // The inner block gives the connection up before the issue request that follows.
    storage::Connection connection = initializers::DB().Acquire();
    EXPECT_FALSE(models::KeptDocument(connection, draftId).has_value());
  }
  // The draft can still be issued after the failure, now with the program's own keeper, and the
  // document is there afterwards.
  ASSERT_EQ(api.Post("/api/v1/invoice/" + id(draft) + "/issue", json::object()).status, 200);
  storage::Connection connection = initializers::DB().Acquire();
  EXPECT_TRUE(models::KeptDocument(connection, draftId).has_value());
}

// Each refusal answers 400 with the field and the rule, and stores nothing.
TEST_F(InvoiceCorrection, RefusesBadRequestsWithTheFieldAndStoresNothing) {
  const json invoice = issued("FV/1/2026");
  // Serves twice: as a target that may not be corrected yet, and as the source of a line that
  // belongs to another invoice.
  const json draft = api.Create("invoice", invoiceJson("FV/2/2026"));
  // Well formed but without any change, so it is itself refused with no_change when sent to an
  // issued invoice.
  const json valid{{"reason", "Rabat"}, {"correction_type", 2}, {"items", sameLines(invoice)}};
  // Starts from a body that would be accepted, with the first price lowered to 90, and lays the
  // patch over it. What is refused is then due to the patch and not to a missing change.
  auto changed = [&](const json& patch) {
    json body = valid;
    body["items"][0]["price"] = "90";
    // changed({}) passes a null JSON value, and merging a null would replace the whole body, hence
    // the test for an object. Inside a patch a null removes the key, which is how the case "no
    // type" drops correction_type.
    if (patch.is_object()) body.merge_patch(patch);
    return body;
  };
  json foreignLine = changed({});
  foreignLine["items"][1]["corrected_line"] = lineId(draft, 0);
  json twice = changed({});
  // Item 0 already names this line, so the second mention in item 1 is the one reported as not
  // unique.
  twice["items"][1]["corrected_line"] = lineId(invoice, 0);
  json badQuantity = changed({});
  badQuantity["items"][1]["quantity"] = "dużo";
  json noName = changed({});
  noName["items"][1]["product_name"] = "";
  // One refused request with the error it must produce. `target` points to one of the two invoices
  // above, which outlive the table.
  struct Refusal {
    const char* name;
    const json* target;
    json body;
    const char* field;
    const char* rule;
  };
  // Several cases sit right at a border: 2026-03-06 is one day before the invoice's date, and type
  // 4 is one above the highest accepted value used in these tests. Indexes in the field names
  // count from 0, so Items[1] is the second line.
  const std::vector<Refusal> refusals = {
      {"a draft", &draft, changed({}), "Correction.Invoice", "issued"},
      {"no reason", &invoice, changed({{"reason", "  "}}), "Correction.Reason", "required"},
      {"a reason of two lines", &invoice, changed({{"reason", "a\nb"}}), "Correction.Reason", "printable"},
      {"a reason too long", &invoice, changed({{"reason", std::string(257, 'x')}}), "Correction.Reason",
       "max"},
      {"a reason that is a number", &invoice, changed({{"reason", 5}}), "Correction.Reason", "type"},
      {"no type", &invoice, changed({{"correction_type", nullptr}}), "Correction.CorrectionType", "required"},
      {"type 4", &invoice, changed({{"correction_type", 4}}), "Correction.CorrectionType", "oneof"},
      {"type as a word", &invoice, changed({{"correction_type", "first"}}), "Correction.CorrectionType",
       "oneof"},
      {"a date before the invoice", &invoice, changed({{"invoice_date", "2026-03-06"}}),
       "Correction.InvoiceDate", "min"},
      {"a date that is none", &invoice, changed({{"invoice_date", "2026-13-01"}}), "Correction.InvoiceDate",
       "date"},
      {"a line of another invoice", &invoice, foreignLine, "Invoice.Items[1].CorrectedLine", "own_line"},
      {"a line replaced twice", &invoice, twice, "Invoice.Items[1].CorrectedLine", "unique"},
      {"a quantity that is not a number", &invoice, badQuantity, "Invoice.Items[1].Quantity", "numeric"},
      {"a line without a name", &invoice, noName, "Invoice.Items[1].ProductName", "required"},
      {"a buyer without a name", &invoice, changed({{"c_name", ""}}), "Invoice.CName", "required"},
      {"nothing changed", &invoice, valid, "Correction", "no_change"},
      {"lines left as they are", &invoice, json{{"reason", "x"}, {"correction_type", 1}}, "Correction",
       "no_change"},
  };
  for (const Refusal& r : refusals) {
    ApiResult answer = correct(*r.target, r.body);
    ASSERT_EQ(answer.status, 400) << r.name << "\n" << answer.text;
    bool found = false;
    for (const json& e : answer.json.at("errors")) {
      // Field and rule must match in the same entry. Further errors in the answer are allowed, so
      // a request may break more than one rule.
      found = found || (e.at("field") == r.field && e.at("validation") == r.rule);
    }
    EXPECT_TRUE(found) << r.name << "\n" << answer.text;
  }
  EXPECT_EQ(api.PostRaw("/api/v1/invoice/" + id(invoice) + "/correction", "application/json", "{").status,
            400);
  // For an existing invoice this body would get 400 for no_change; the 404 shows that the invoice
  // is looked up first. An id that is not a number is answered in the same way.
  EXPECT_EQ(api.Post("/api/v1/invoice/999/correction", valid).status, 404);
  EXPECT_EQ(api.Post("/api/v1/invoice/x/correction", valid).status, 404);
  // Only the invoice and the draft are listed, so none of the refused requests has stored a
  // correction.
  EXPECT_EQ(api.Get("/api/v1/invoice/").json.at("data").size(), 2u);
}

}  // namespace
}  // namespace quorvex::testing
