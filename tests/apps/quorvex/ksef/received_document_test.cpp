// Reading received invoices: the fields a buyer keeps, from FA(3) documents of every kind (each one
// valid against the built-in schema) and an FA(2) one, with prefixed element names too; and the reason
// given for each document that cannot be read.
#include "apps/quorvex/ksef/received_document.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <vector>

#include "apps/quorvex/ksef/schema.h"

namespace quorvex::ksef {
namespace {

// A fixture that cannot be opened is reported by name without stopping the test: an empty string
// comes back and the checks that use it fail too. Binary mode keeps the bytes as stored, which the
// byte positions below depend on.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUORVEX_SOURCE_DIR) + "/tests/fixtures/received/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An unset date becomes "-", so three joined dates keep their places: "2026-03-20 - -" has an
// issue date but no sale or due date.
std::string textOf(const models::CustomDate& d) { return d.IsSet() ? d.Text() : "-"; }

// Keeps the order of doc.Rates, so that order is compared too: "23:1000/230 8:250.5/20.04" fails
// if the reader gives 8 before 23. No rates give an empty string.
std::string ratesOf(const ReceivedDocument& doc) {
  std::string out;
  for (const RateAmounts& r : doc.Rates) {
    out += (out.empty() ? "" : " ") + r.Rate + ":" + r.Net.String() + "/" + r.Vat.String();
  }
  return out;
}

TEST(ReceivedDocument, TheFixturesAreValidFa3Documents) {
  for (const char* name : {"fa3_vat.xml", "fa3_kor.xml", "fa3_zal_eur.xml", "fa3_zw_oo.xml"}) {
    // Comparing with an empty list, not just its size, makes a failure print the schema errors
    // themselves.
    EXPECT_EQ(SchemaErrors(fixture(name)), std::vector<std::string>{}) << name;
  }
}

TEST(ReceivedDocument, ReadsWhatABuyerKeeps) {
  struct Case {
    const char* file;
    const char* schema;
    const char* kind;
    const char* seller;  // NIP | name | address
    const char* number;
    const char* dates;  // issue sale due
    const char* currency;
    const char* rates;
    const char* totals;   // net vat gross
    const char* payment;  // form | account
    const char* corrected;
  } cases[] = {
      {"fa3_vat.xml", "FA (3)", "VAT",
       "5260250274|Hurtownia Papieru „Ryza” Sp. z o.o.|ul. Składowa 12, 61-897 Poznań", "FV/0312/03/2026",
       "2026-03-02 2026-02-27 2026-03-09", "PLN", "23:1000/230 8:250.5/20.04", "1250.5 250.04 1500.54",
       "przelew|61109010140000071219812874", "|"},
      {"fa3_kor.xml", "FA (3)", "KOR",
       "5260250274|Hurtownia Papieru „Ryza” Sp. z o.o.|ul. Składowa 12, 61-897 Poznań", "KOR/0007/03/2026",
       "2026-03-20 - -", "PLN", "23:-100/-23", "-100 -23 -123", "przelew|",
       "FV/0312/03/2026|5260250274-20260302-0A1B2C3D4E5F-E4"},
      {"fa3_zal_eur.xml", "FA (3)", "ZAL", "5260250274|Papierwerk Nord GmbH|DE, Lagerstraße 5, 10115 Berlin",
       "AV-2026-0042", "2026-04-10 2026-04-08 -", "EUR", "23:2000/460", "2000 460 2460",
       "przelew|DE89370400440532013000", "|"},
      {"fa3_zw_oo.xml", "FA (3)", "VAT",
       "5260250274|Hurtownia Papieru „Ryza” Sp. z o.o.|ul. Składowa 12, 61-897 Poznań", "5/2026/M",
       "2026-05-31 2026-05-31 2026-06-14", "PLN", "zw:300/0 oo:700/0", "1000 0 1000", "kompensata|", "|"},
      {"fa2_vat.xml", "FA (2)", "VAT",
       "5260250274|Hurtownia Papieru „Ryza” Sp. z o.o.|ul. Składowa 12, 61-897 Poznań", "FV/0290/02/2026",
       "2026-01-30 2026-01-30 2026-02-13", "PLN", "23:1000/230 8:250.5/20.04", "1250.5 250.04 1500.54",
       "przelew|61109010140000071219812874", "|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ReceivedDocument doc = ReadReceivedDocument(fixture(c.file));
    EXPECT_EQ(doc.Schema, c.schema);
    EXPECT_EQ(doc.Kind, c.kind);
    EXPECT_EQ(doc.SellerNip + "|" + doc.SellerName + "|" + doc.SellerAddress, c.seller);
    EXPECT_EQ(doc.BuyerNip, "7251801126");
    EXPECT_EQ(doc.Number, c.number);
    EXPECT_EQ(textOf(doc.IssueDate) + " " + textOf(doc.SaleDate) + " " + textOf(doc.DueDate), c.dates);
    EXPECT_EQ(doc.Currency, c.currency);
    EXPECT_EQ(ratesOf(doc), c.rates);
    // Amounts are compared as String() writes them, without trailing zeros: 1000.00 in the first
    // fixture is "1000", and its net total 1000 + 250.5 is "1250.5".
    EXPECT_EQ(doc.Net.String() + " " + doc.Vat.String() + " " + doc.Gross.String(), c.totals);
    EXPECT_EQ(doc.PaymentForm + "|" + doc.BankAccount, c.payment);
    EXPECT_EQ(doc.CorrectedNumber + "|" + doc.CorrectedKsefNumber, c.corrected);
  }
}

TEST(ReceivedDocument, ReadsElementsNamedWithAPrefix) {
  std::string xml = fixture("fa3_vat.xml");
  // Puts the prefix before the first letter of opening and closing names: "<Fa>" becomes
  // "<tns:Fa>" and "</Fa>" becomes "</tns:Fa>". "<?xml" stays as it is, because "?" is not a
  // letter. The next line binds the prefix to what was the default namespace.
  xml = std::regex_replace(xml, std::regex("<(/?)([A-Za-z])"), "<$1tns:$2");
  xml = std::regex_replace(xml, std::regex("xmlns="), "xmlns:tns=");
  // Stops here if the rewriting changed nothing; the checks below would otherwise pass on the
  // unprefixed document.
  ASSERT_NE(xml.find("<tns:Faktura xmlns:tns="), std::string::npos);
  const ReceivedDocument doc = ReadReceivedDocument(xml);
  EXPECT_EQ(doc.Schema, "FA (3)");
  EXPECT_EQ(doc.Number, "FV/0312/03/2026");
  EXPECT_EQ(doc.Gross.String(), "1500.54");
}

TEST(ReceivedDocument, NamesWhatCannotBeRead) {
  const std::string good = fixture("fa3_vat.xml");
  // Changes the first match in its own copy, so `good` stays whole for the next case. Text that is
  // not found makes std::string::replace throw std::out_of_range, so a changed fixture cannot
  // quietly turn a broken document back into a good one.
  auto replaced = [](const std::string& from, const std::string& to, std::string xml) {
    xml.replace(xml.find(from), from.size(), to);
    return xml;
  };
  // Byte positions in the reasons count from 0: "<Faktura><Fa>" is 13 bytes long, so the mismatch
  // at byte 12 is at its last character.
  struct Case {
    std::string xml;
    std::string reason;
  } cases[] = {
      {"", "to nie jest poprawny XML (No document element found, bajt 0)"},
      {"<Faktura><Fa>", "to nie jest poprawny XML (Start-end tags mismatch, bajt 12)"},
      {"<?xml version=\"1.0\"?><UPO/>", "to nie jest faktura KSeF (brak elementu Faktura)"},
      {replaced("http://crd.gov.pl/wzor/2025/06/25/13775/", "urn:other",
                replaced("kodSystemowy=\"FA (3)\"", "kodSystemowy=\"PEF (3)\"", good)),
       "nieobsługiwana schema faktury: PEF (3)"},
      {replaced("<P_15>1500.54</P_15>", "", good), "brak kwoty należności ogółem (P_15)"},
      {replaced("<P_15>1500.54</P_15>", "<P_15>1 500,54</P_15>", good),
       "kwota P_15 nie jest liczbą: 1 500,54"},
      {replaced("<P_13_1>1000.00</P_13_1>", "<P_13_1>1e999999</P_13_1>", good),
       "kwota P_13_1 nie jest liczbą: 1e999999"},
      {replaced("<P_1>2026-03-02</P_1>", "<P_1>2026-02-30</P_1>", good),
       "data P_1 jest nieprawidłowa: 2026-02-30"},
      {replaced("<RodzajFaktury>VAT</RodzajFaktury>", "<RodzajFaktury>PRO</RodzajFaktury>", good),
       "nieznany rodzaj faktury: PRO"},
      {replaced("<NIP>5260250274</NIP>", "", good),
       "brak NIP-u sprzedawcy (Podmiot1/DaneIdentyfikacyjne/NIP)"},
      {replaced("<P_2>FV/0312/03/2026</P_2>", "<P_2> </P_2>", good), "brak numeru faktury (P_2)"},
  };
  // Windows-1250 bytes instead of UTF-8: "ń" of Poznań as one byte.
  const std::size_t nAcute = good.find("ń");
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back(
      {replaced("ń", "\xf1", good), "dokument nie jest tekstem UTF-8 (bajt " + std::to_string(nAcute) + ")"});
  for (const Case& c : all) {
    try {
      ReadReceivedDocument(c.xml);
      // A document that is read after all counts as a failure; an exception of another type is not
      // caught here and fails the test as well.
      ADD_FAILURE() << "read: " << c.reason;
    } catch (const UnreadableDocument& e) {
      EXPECT_EQ(e.what(), c.reason);
    }
  }
}

}  // namespace
}  // namespace quorvex::ksef
