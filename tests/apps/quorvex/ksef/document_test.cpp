/*
 * Checks that a stored invoice becomes an FA(3) XML document whose figures agree with its totals
 * and which the schema accepts, or is refused with a list of problems. Most cases start from one
 * complete invoice, change it through an edit function, and have the totals computed before the
 * document is built; that order matters because the document is checked against those stored
 * totals. One table of cases feeds three tests, for element values, for sums and for the schema.
 * Later tests spoil finished documents to prove the schema checks can fail, and use lines and
 * totals that do not round evenly.
 */
#include "apps/quorvex/ksef/document.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "apps/quorvex/ksef/schema.h"
#include "apps/quorvex/models/invoice_totals.h"
#include "support/ksef_schema.h"

namespace quorvex::ksef {

// Lets failures print the problems.
void PrintTo(const KsefProblem& p, std::ostream* os) {
  *os << "{" << p.Field << ", " << p.Validation << ", " << p.Value << "}";
}

namespace {

using models::CustomDate;
using models::Invoice;
using models::InvoiceItem;
using money::Decimal;

// Fixed values, so that repeated builds can be compared byte for byte and SystemInfo has a known
// text. Tests that need other settings change a copy.
KsefOptions options() { return KsefOptions{"Quorvex", "1.0.370", {}}; }

// The price is given as text so that it reaches Decimal exactly, without passing through a double.
// A zw line may still carry a rate; the cases below expect the flag to win, so 50 at 23 with zw
// counts as exempt.
InvoiceItem lineOf(const char* name, double quantity, const char* price, double rate, bool zw = false) {
  InvoiceItem item;
  item.ProductName = name;
  item.Unit = "szt.";
  item.Quantity = quantity;
  item.Price = Decimal::FromString(price);
  item.VatRate = rate;
  item.Zw = zw;
  return item;
}

// A complete VAT invoice between two companies, as the invoice form stores it.
Invoice baseInvoice() {
  // Each test gets a fresh copy to edit. The one line of 100 at 23 % gives 123.00 in all, and 14
  // days from 2026-01-14 make the due date 2026-01-28; expected values below rest on both, so a
  // change here moves them.
  Invoice inv;
  inv.ID = 7;
  inv.InvoiceVat = true;
  inv.InvoiceDate = CustomDate::Parse("2026-01-14");
  inv.InvoiceTown = "Kraków";
  inv.InvoiceNumber = "7/01/2026";
  inv.MeName = "Firma Handlowa Jan Kowalski";
  inv.MeNip = "5260250274";
  inv.MeAddress1 = "Długa 5";
  inv.MePostcode = "31-147";
  inv.MeTown = "Kraków";
  inv.MeBank = "Bank Polski";
  inv.MeAccount = "61 1090 1014 0000 0712 1981 2874";
  inv.MeEmail = "biuro@example.pl";
  inv.MePhone = "+48 12 345 67 89";
  inv.CName = "Odbiorca Sp. z o.o.";
  inv.CNip = "7251801126";
  inv.CAddress1 = "Piotrkowska 1";
  inv.CPostcode = "90-001";
  inv.CTown = "Łódź";
  inv.PaymentType = 2;
  inv.DuePaymentDays = 14;
  inv.Items = {lineOf("Usługa", 1, "100", 23)};
  // Fixed because the document's creation time is derived from it: 11:00:00.25 at +01:00 is
  // written as 10:00:00Z.
  inv.UpdatedAt = storage::ParseTimestamp("2026-01-15 11:00:00.25+01:00");
  return inv;
}

// The invoice as the save hook leaves it: totals computed from its lines.
Invoice stored(Invoice inv) {
  // Must run after the last edit of the lines, or the totals describe the invoice as it was
  // before. The parameter is a copy, so the caller's invoice stays as it is.
  models::InvoiceTotals totals = models::ComputeInvoiceTotals(inv);
  inv.Subtotal = totals.Subtotal;
  inv.VAT = totals.VAT;
  inv.Total = totals.Total;
  return inv;
}

// The text of the first element at a slash-separated path below the root ("Fa/P_15"), or "(none)".
std::string at(const pugi::xml_document& doc, const std::string& path) {
  // Goes down one path component per turn: "Fa/P_15" visits Fa, then P_15. Where an element
  // repeats, the first one is taken, so "Fa/FaWiersz/P_12" reads the first line of the invoice. An
  // element that is present but has no text of its own gives an empty string, which differs from
  // "(none)".
  pugi::xml_node node = doc.document_element();
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // The last component has no slash after it; its end is set to the path's length, which puts
    // start past the end and finishes the loop.
    node = node.child(path.substr(start, end - start).c_str());
    if (!node) return "(none)";
    start = end + 1;
  }
  return node.text().get();
}

// The edit is applied to a fresh base invoice. Paths left out of expected are not compared, so
// absence has to be stated as "(none)".
struct DocumentCase {
  const char* name;
  std::function<void(Invoice&)> edit;
  std::map<std::string, std::string> expected;  // path below Faktura → text, "(none)" when absent
};

// Built once, on the first call, and shared by reference among the tests. A new case here must
// pass three of them: besides its listed values, its per-rate roundings have to add up to the
// stored totals and its document has to be valid.
const std::vector<DocumentCase>& documentCases() {
  static const std::vector<DocumentCase> cases = {
      {"VAT at 23, 8, 5 and 0",
       [](Invoice& inv) {
         // VAT is rounded once per rate: 20.20 at 23 % is 4.646, so 4.65; 5.55 at 8 % is 0.444, so
         // 0.44; 5.97 at 5 % is 0.2985, so 0.30. With the 100.00 at 0 % this adds up to 137.11.
         inv.Items = {lineOf("A", 2, "10.10", 23), lineOf("B", 1, "5.55", 8), lineOf("C", 3, "1.99", 5),
                      lineOf("D", 1, "100", 0)};
       },
       {{"Fa/P_13_1", "20.20"},
        {"Fa/P_14_1", "4.65"},
        {"Fa/P_13_2", "5.55"},
        {"Fa/P_14_2", "0.44"},
        {"Fa/P_13_3", "5.97"},
        {"Fa/P_14_3", "0.30"},
        {"Fa/P_13_6_1", "100.00"},
        {"Fa/P_13_7", "(none)"},
        {"Fa/P_15", "137.11"},
        {"Fa/Adnotacje/Zwolnienie/P_19N", "1"},
        {"Fa/FaWiersz/P_12", "23"},
        {"Fa/FaWiersz/P_11", "20.20"},
        {"Fa/Platnosc/FormaPlatnosci", "6"},
        {"Fa/Platnosc/TerminPlatnosci/Termin", "2026-01-28"},
        {"Fa/Platnosc/RachunekBankowy/NrRB", "61109010140000071219812874"}}},
      // A VAT payer's exempt supply under its own provision (art. 113 is not a VAT payer's).
      {"a zw line on a VAT invoice",
       [](Invoice& inv) {
         // The second line keeps the rate 23 but is zw, so its 50.00 goes to P_13_7 and bears no
         // VAT: 100.00 + 23.00 + 50.00 = 173.00. No kind is set, and the basis lands in P_19A.
         inv.Items = {lineOf("Usługa", 1, "100", 23), lineOf("Szkolenie", 1, "50", 23, true)};
         inv.ExemptionBasis = "art. 43 ust. 1 pkt 29 lit. a ustawy o VAT";
       },
       {{"Fa/P_13_1", "100.00"},
        {"Fa/P_14_1", "23.00"},
        {"Fa/P_13_7", "50.00"},
        {"Fa/P_15", "173.00"},
        {"Fa/Adnotacje/Zwolnienie/P_19N", "(none)"},
        {"Fa/Adnotacje/Zwolnienie/P_19", "1"},
        {"Fa/Adnotacje/Zwolnienie/P_19A", "art. 43 ust. 1 pkt 29 lit. a ustawy o VAT"}}},
      {"a zw line with a basis in the directive",
       [](Invoice& inv) {
         inv.Items = {lineOf("Transport", 1, "100", 23, true)};
         // The kind selects the element that holds the basis, here P_19B in place of P_19A. The
         // blanks around the text are trimmed.
         inv.ExemptionKind = "B";
         inv.ExemptionBasis = " art. 135 ust. 1 lit. g dyrektywy 2006/112/WE ";
       },
       {{"Fa/Adnotacje/Zwolnienie/P_19", "1"},
        {"Fa/Adnotacje/Zwolnienie/P_19A", "(none)"},
        {"Fa/Adnotacje/Zwolnienie/P_19B", "art. 135 ust. 1 lit. g dyrektywy 2006/112/WE"},
        {"Fa/Adnotacje/Zwolnienie/P_19N", "(none)"},
        {"Fa/P_13_7", "100.00"}}},
      {"a zw line with another basis",
       [](Invoice& inv) {
         inv.Items = {lineOf("Usługa", 1, "100", 23), lineOf("Szkolenie", 1, "50", 0, true)};
         inv.ExemptionKind = "C";
         inv.ExemptionBasis = "§ 3 ust. 1 pkt 1 rozporządzenia";
       },
       {{"Fa/Adnotacje/Zwolnienie/P_19C", "§ 3 ust. 1 pkt 1 rozporządzenia"},
        {"Fa/Adnotacje/Zwolnienie/P_19N", "(none)"}}},
      {"a basis typed without lines that need it",
       [](Invoice& inv) {
         // Without a zw line the basis is ignored: P_19N says there is no exemption, and the typed
         // text appears nowhere in P_19A.
         inv.ExemptionKind = "A";
         inv.ExemptionBasis = "art. 43 ust. 1 pkt 29";
       },
       {{"Fa/Adnotacje/Zwolnienie/P_19N", "1"}, {"Fa/Adnotacje/Zwolnienie/P_19A", "(none)"}}},
      {"split payment",
       [](Invoice& inv) {
         inv.SplitPayment = true;
         // 1000 x 15 is 15000.00 net, plus 3450.00 VAT, 18450.00 in all. Of the four annotations
         // just P_18A turns to 1; in these fields 1 means yes and 2 means no.
         inv.Items = {lineOf("Stal", 1000, "15", 23)};
       },
       {{"Fa/Adnotacje/P_18A", "1"},
        {"Fa/Adnotacje/P_16", "2"},
        {"Fa/Adnotacje/P_17", "2"},
        {"Fa/Adnotacje/P_18", "2"},
        {"Fa/P_15", "18450.00"}}},
      {"an annotation of one line",
       [](Invoice& inv) { inv.Annotation = "  Zamówienie nr 15/2026  "; },
       {{"Fa/DodatkowyOpis/Klucz", "Uwagi"},
        {"Fa/DodatkowyOpis/Wartosc", "Zamówienie nr 15/2026"},
        {"Stopka", "(none)"},
        {"Fa/Adnotacje/P_18A", "2"}}},
      {"an annotation of several lines",
       [](Invoice& inv) { inv.Annotation = "Dziękujemy.\r\nTowar odebrano <osobiście> & sprawdzono.\n"; },
       {{"Fa/DodatkowyOpis", "(none)"},
        {"Stopka/Informacje/StopkaFaktury", "Dziękujemy.\nTowar odebrano <osobiście> & sprawdzono."}}},
      {"an annotation beyond 256 characters",
       [](Invoice& inv) { inv.Annotation = std::string(300, 'x'); },
       {{"Fa/DodatkowyOpis", "(none)"}, {"Stopka/Informacje/StopkaFaktury", std::string(300, 'x')}}},
      {"paid in full by recorded payments",
       [](Invoice& inv) {
         // Exactly the total of the base invoice, which is what makes it paid. The due date and
         // the form of payment are still written beside the paid mark.
         inv.PaidAmount = Decimal::FromString("123");
         inv.PaidDate = CustomDate::Parse("2026-01-20");
       },
       {{"Fa/Platnosc/Zaplacono", "1"},
        {"Fa/Platnosc/DataZaplaty", "2026-01-20"},
        {"Fa/Platnosc/TerminPlatnosci/Termin", "2026-01-28"},
        {"Fa/Platnosc/FormaPlatnosci", "6"}}},
      {"paid in part",
       [](Invoice& inv) {
         // One grosz below the total of 123.00: neither the paid mark nor the payment date may
         // appear, although a date is set.
         inv.PaidAmount = Decimal::FromString("122.99");
         inv.PaidDate = CustomDate::Parse("2026-01-20");
       },
       {{"Fa/Platnosc/Zaplacono", "(none)"}, {"Fa/Platnosc/DataZaplaty", "(none)"}}},
      {"a plain invoice of an exempt seller",
       [](Invoice& inv) {
         // On a plain invoice the rates 23 and 8 of the lines count for nothing: both are written
         // as zw, and 2 x 150 + 20.50 = 320.50 is net and total alike. The basis is filled in as
         // art. 113 without the user naming one, and with no number of days there is no due date.
         inv.InvoiceVat = false;
         inv.Items = {lineOf("Korepetycje", 2, "150", 23), lineOf("Materiały", 1, "20.50", 8)};
         inv.PaymentType = 1;
         inv.DuePaymentDays.reset();
       },
       {{"Fa/P_13_1", "(none)"},
        {"Fa/P_13_7", "320.50"},
        {"Fa/P_15", "320.50"},
        {"Fa/Adnotacje/Zwolnienie/P_19", "1"},
        {"Fa/Adnotacje/Zwolnienie/P_19A",
         "art. 113 ust. 1 ustawy z dnia 11 marca 2004 r. o podatku od towarów i usług"},
        {"Fa/Adnotacje/Zwolnienie/P_19N", "(none)"},
        {"Fa/FaWiersz/P_12", "zw"},
        {"Fa/Platnosc/FormaPlatnosci", "1"},
        {"Fa/Platnosc/TerminPlatnosci", "(none)"}}},
      {"a natural-person buyer without NIP",
       [](Invoice& inv) {
         inv.CNaturalPerson = true;
         // With no number to identify the buyer, BrakID takes the place of the NIP element.
         inv.CNip = "";
         inv.CName = "Anna Nowak";
       },
       {{"Podmiot2/DaneIdentyfikacyjne/BrakID", "1"},
        {"Podmiot2/DaneIdentyfikacyjne/NIP", "(none)"},
        {"Podmiot2/DaneIdentyfikacyjne/Nazwa", "Anna Nowak"},
        {"Podmiot2/JST", "2"},
        {"Podmiot2/GV", "2"}}},
      {"no sale date", [](Invoice& inv) { inv.SellDate = CustomDate(); }, {{"Fa/P_6", "(none)"}}},
      {"a sale date equal to the issue date",
       [](Invoice& inv) { inv.SellDate = inv.InvoiceDate; },
       {{"Fa/P_6", "(none)"}}},
      {"another sale date",
       [](Invoice& inv) { inv.SellDate = CustomDate::Parse("2025-12-31"); },
       {{"Fa/P_6", "2025-12-31"}, {"Fa/P_1", "2026-01-14"}}},
      {"Polish letters and markup characters in names",
       [](Invoice& inv) {
         // The expected values are the same raw texts: the characters are escaped when written and
         // restored by the parser. An unescaped < or & would break the XML. The amount is 3.50 net
         // plus 0.805 VAT, rounded to 0.81, so 4.31.
         inv.MeName = "Zakład \"Żółw\" & Syn <Łódź>";
         inv.CName = "Świętokrzyska Spółdzielnia <Ąę> & \"Źdźbło\"";
         inv.Items = {lineOf("Śruba <M8> & \"nakrętka\" 'ocynk'", 10, "0.35", 23)};
       },
       {{"Podmiot1/DaneIdentyfikacyjne/Nazwa", "Zakład \"Żółw\" & Syn <Łódź>"},
        {"Podmiot2/DaneIdentyfikacyjne/Nazwa", "Świętokrzyska Spółdzielnia <Ąę> & \"Źdźbło\""},
        {"Fa/FaWiersz/P_7", "Śruba <M8> & \"nakrętka\" 'ocynk'"},
        {"Fa/P_15", "4.31"}}},
      {"NIPs typed with a prefix, blanks and dashes",
       [](Invoice& inv) {
         // The country prefix, blanks and dashes are dropped on both sides, leaving the ten digits
         // the schema asks for.
         inv.MeNip = "PL 526-025-02-74";
         inv.CNip = "725-18-01-126";
       },
       {{"Podmiot1/DaneIdentyfikacyjne/NIP", "5260250274"},
        {"Podmiot2/DaneIdentyfikacyjne/NIP", "7251801126"}}},
      {"a fractional quantity: the line's net to the grosz, VAT once, net + VAT = gross",
       [](Invoice& inv) { inv.Items = {lineOf("Kabel", 1.5, "3.33", 23)}; },
       {{"Fa/FaWiersz/P_8B", "1.5"},
        {"Fa/FaWiersz/P_9A", "3.33"},
        {"Fa/FaWiersz/P_11", "5.00"},
        {"Fa/P_13_1", "5.00"},
        {"Fa/P_14_1", "1.15"},
        {"Fa/P_15", "6.15"}}},
      {"a four-decimal quantity",
       [](Invoice& inv) { inv.Items = {lineOf("Przewód", 1234.5678, "0.10", 23)}; },
       {{"Fa/FaWiersz/P_8B", "1234.5678"},
        {"Fa/FaWiersz/P_11", "123.46"},
        {"Fa/P_14_1", "28.40"},
        {"Fa/P_15", "151.86"}}},
      {"already paid, addresses on two lines, a foreign buyer",
       [](Invoice& inv) {
         // This type means paid on the spot: the payment date is the issue date and no form of
         // payment is written.
         inv.PaymentType = 3;
         inv.MeAddress2 = "lok. 4";
         // The lower-case country is written as DE. The prefix of the VAT number goes to KodUE and
         // the digits alone to NrVatUE, so the code is not repeated in the number.
         inv.CCountry = "de";
         inv.CNip = "DE 123456789";
         inv.CAddress1 = "Hauptstraße 1";
         inv.CPostcode = "10115";
         inv.CTown = "Berlin";
       },
       {{"Fa/Platnosc/Zaplacono", "1"},
        {"Fa/Platnosc/DataZaplaty", "2026-01-14"},
        {"Fa/Platnosc/FormaPlatnosci", "(none)"},
        {"Podmiot1/Adres/AdresL1", "Długa 5, lok. 4"},
        {"Podmiot1/Adres/AdresL2", "31-147 Kraków"},
        {"Podmiot1/Adres/KodKraju", "PL"},
        {"Podmiot2/Adres/KodKraju", "DE"},
        {"Podmiot2/DaneIdentyfikacyjne/KodUE", "DE"},
        {"Podmiot2/DaneIdentyfikacyjne/NrVatUE", "123456789"},
        {"Podmiot2/DaneIdentyfikacyjne/KodKraju", "(none)"},
        {"Podmiot2/DaneIdentyfikacyjne/NIP", "(none)"}}},
      {"a Greek buyer's VAT number without its prefix",
       [](Invoice& inv) {
         // Greece is GR as a country but EL as a VAT prefix, so the address and the identification
         // carry different codes. The prefix comes from the country here, since the number was
         // typed without one.
         inv.CCountry = "GR";
         inv.CNip = "094-259-216";
       },
       {{"Podmiot2/DaneIdentyfikacyjne/KodUE", "EL"},
        {"Podmiot2/DaneIdentyfikacyjne/NrVatUE", "094259216"},
        {"Podmiot2/Adres/KodKraju", "GR"}}},
      {"a buyer outside the EU",
       [](Invoice& inv) {
         // Outside the EU the number is kept as typed, blank and dash included, and goes to NrID
         // with the country code beside it.
         inv.CCountry = "US";
         inv.CNip = "EIN 12-3456789";
       },
       {{"Podmiot2/DaneIdentyfikacyjne/KodKraju", "US"},
        {"Podmiot2/DaneIdentyfikacyjne/NrID", "EIN 12-3456789"},
        {"Podmiot2/DaneIdentyfikacyjne/KodUE", "(none)"}}},
      {"no lines", [](Invoice& inv) { inv.Items.clear(); }, {{"Fa/P_15", "0.00"}, {"Fa/FaWiersz", "(none)"}}},
  };
  return cases;
}

// For each case the invoice must first pass CheckKsef, since the builder throws on an invoice with
// problems, and then show the listed values.
TEST(KsefDocument, WritesKeyValuesThatAgreeWithTheStoredTotals) {
  for (const DocumentCase& c : documentCases()) {
    Invoice inv = baseInvoice();
    c.edit(inv);
    // Comes after the edit, which may have replaced the lines.
    inv = stored(inv);
    ASSERT_EQ(CheckKsef(inv), std::vector<KsefProblem>{}) << c.name;
    std::string xml = BuildKsefDocument(inv, options());
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str())) << c.name;
    for (const auto& [path, value] : c.expected) EXPECT_EQ(at(doc, path), value) << c.name << ": " << path;
  }
}

// Runs over the same cases, but compares sums with the stored totals, so it also covers amounts
// the table does not list.
TEST(KsefDocument, P15IsTheStoredTotalAndRateSumsAddUpToTheStoredNetAndVat) {
  for (const DocumentCase& c : documentCases()) {
    Invoice inv = baseInvoice();
    c.edit(inv);
    inv = stored(inv);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(BuildKsefDocument(inv, options()).c_str())) << c.name;
    pugi::xml_node fa = doc.document_element().child("Fa");
    EXPECT_EQ(Decimal::FromString(fa.child_value("P_15")), inv.Total) << c.name;
    Decimal net = Decimal::Zero(), vat = Decimal::Zero();
    // Walks the direct children of Fa. The P_11 of the lines lie one level deeper, in FaWiersz,
    // and are added up separately below.
    for (pugi::xml_node field : fa.children()) {
      std::string name = field.name();
      // The prefix also catches P_13_6_1 and P_13_7, so zero-rated and exempt sales count towards
      // the net.
      if (name.rfind("P_13_", 0) == 0) net += Decimal::FromString(field.text().get());
      if (name.rfind("P_14_", 0) == 0) vat += Decimal::FromString(field.text().get());
    }
    // Every case here is one whose per-rate roundings add up exactly.
    EXPECT_EQ(net, inv.Subtotal) << c.name;
    EXPECT_EQ(vat, inv.VAT) << c.name;
    Decimal lines = Decimal::Zero();
    for (pugi::xml_node row : fa.children("FaWiersz")) lines += Decimal::FromString(row.child_value("P_11"));
    EXPECT_EQ(lines, inv.Subtotal) << c.name;
  }
}

// Asks two judges for each case: the program's own SchemaErrors and the separate validator of the
// test support. A document has to satisfy both.
TEST(KsefDocument, EveryCaseIsValidAgainstTheFa3Schema) {
  for (const DocumentCase& c : documentCases()) {
    Invoice inv = baseInvoice();
    c.edit(inv);
    std::string xml = BuildKsefDocument(stored(inv), options());
    EXPECT_EQ(SchemaErrors(xml), std::vector<std::string>{}) << c.name;
    testing::SchemaVerdict verdict = testing::ValidateKsef(xml);
    EXPECT_TRUE(verdict.valid) << c.name << "\n" << verdict.output << "\n" << xml;
  }
}

// Covers the parts that do not depend on a case: the root, the form code and the fixed fields of
// an ordinary invoice.
TEST(KsefDocument, WritesTheHeaderOfAnFa3Document) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(BuildKsefDocument(stored(baseInvoice()), options()).c_str()));
  pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.name(), "Faktura");
  // pugixml does not interpret namespaces, so xmlns is read as a plain attribute and the other
  // elements are found by their bare names.
  EXPECT_STREQ(root.attribute("xmlns").value(), "http://crd.gov.pl/wzor/2025/06/25/13775/");
  pugi::xml_node code = root.child("Naglowek").child("KodFormularza");
  EXPECT_STREQ(code.text().get(), "FA");
  EXPECT_STREQ(code.attribute("kodSystemowy").value(), "FA (3)");
  EXPECT_STREQ(code.attribute("wersjaSchemy").value(), "1-0E");
  EXPECT_EQ(at(doc, "Naglowek/WariantFormularza"), "3");
  EXPECT_EQ(at(doc, "Naglowek/DataWytworzeniaFa"), "2026-01-15T10:00:00Z");
  EXPECT_EQ(at(doc, "Naglowek/SystemInfo"), "Quorvex 1.0.370");
  EXPECT_EQ(at(doc, "Fa/KodWaluty"), "PLN");
  EXPECT_EQ(at(doc, "Fa/P_1M"), "Kraków");
  EXPECT_EQ(at(doc, "Fa/P_2"), "7/01/2026");
  EXPECT_EQ(at(doc, "Fa/RodzajFaktury"), "VAT");
  EXPECT_EQ(at(doc, "Fa/FaWiersz/NrWierszaFa"), "1");
  EXPECT_EQ(at(doc, "Fa/FaWiersz/P_8A"), "szt.");
}

// Builds the same invoice with the option on and off, so that P_16 can be seen to follow the
// setting.
TEST(KsefDocument, CashAccountingComesFromTheSettings) {
  KsefOptions cash = options();
  cash.CashAccounting = true;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(BuildKsefDocument(stored(baseInvoice()), cash).c_str()));
  EXPECT_EQ(at(doc, "Fa/Adnotacje/P_16"), "1");
  // Loading again discards the previous tree, so one document object serves all three builds.
  ASSERT_TRUE(doc.load_string(BuildKsefDocument(stored(baseInvoice()), options()).c_str()));
  EXPECT_EQ(at(doc, "Fa/Adnotacje/P_16"), "2");
  // The basis of the settings stands in for one the invoice does not name.
  KsefOptions basis = options();
  // The option is what makes this build possible: with the plain options a zw line on a VAT
  // invoice without a basis is refused, as a case further down shows.
  basis.ExemptionBasis = "art. 43 ust. 1 pkt 29 lit. a";
  Invoice exempt = baseInvoice();
  exempt.Items = {lineOf("Kurs", 1, "100", 0, true)};
  ASSERT_TRUE(doc.load_string(BuildKsefDocument(stored(exempt), basis).c_str()));
  EXPECT_EQ(at(doc, "Fa/Adnotacje/Zwolnienie/P_19A"), "art. 43 ust. 1 pkt 29 lit. a");
}

// First builds one invoice twice and compares the text, then changes its UpdatedAt alone and
// follows the creation time.
TEST(KsefDocument, TheSameStoredInvoiceGivesTheSameBytes) {
  const Invoice inv = stored(baseInvoice());
  const std::string first = BuildKsefDocument(inv, options());
  EXPECT_EQ(BuildKsefDocument(inv, options()), first);
  // The moment of creation is the invoice's last change, in UTC to the second, within the schema's range.
  struct Case {
    // Fractions are cut, not rounded: 23:59:59.999 stays 23:59:59. Times outside the range move to
    // its nearer end: May 2025 becomes 2025-09-01T00:00:00Z, and 2051 becomes
    // 2050-01-01T23:59:59Z.
    const char* updated;
    const char* written;
  } cases[] = {
      {"2026-01-15 11:00:00.25+01:00", "2026-01-15T10:00:00Z"},
      {"2026-06-30 23:59:59.999+00:00", "2026-06-30T23:59:59Z"},
      {"2025-05-09 11:21:38.5127406+02:00", "2025-09-01T00:00:00Z"},
      {"2051-03-01 00:00:00+00:00", "2050-01-01T23:59:59Z"},
  };
  for (const Case& c : cases) {
    Invoice changed = inv;
    changed.UpdatedAt = storage::ParseTimestamp(c.updated);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(BuildKsefDocument(changed, options()).c_str()));
    EXPECT_EQ(at(doc, "Naglowek/DataWytworzeniaFa"), c.written) << c.updated;
  }
}

// Each edit makes the base invoice unfit in a known way. CheckKsef must list the problems, and
// BuildKsefDocument must refuse with the same list.
TEST(KsefDocument, ReportsWhatTheSchemaWouldRefuse) {
  struct Case {
    const char* name;
    std::function<void(Invoice&)> edit;
    // Compared as a whole, so number, order and wording all count. In the last case the price of
    // 14 digits is allowed by itself, but times 1000 it has 17, so both the total and the line are
    // reported.
    std::vector<KsefProblem> problems;
  } cases[] = {
      {"seller NIP starting with 0",
       [](Invoice& inv) { inv.MeNip = "0123456789"; },
       {{"Invoice.MeNip", "ksef", "NIP musi mieć 10 cyfr, pierwsza różna od 0"}}},
      {"seller NIP missing on a plain invoice",
       [](Invoice& inv) {
         // The seller's NIP is required even without VAT, and a single blank counts as missing,
         // not as malformed.
         inv.InvoiceVat = false;
         inv.MeNip = " ";
       },
       {{"Invoice.MeNip", "ksef", "wymagane w KSeF"}}},
      {"a VAT payer's zw line without a basis of its own",
       [](Invoice& inv) { inv.Items = {lineOf("Szkolenie", 1, "50", 0, true)}; },
       {{"Invoice.ExemptionBasis", "ksef",
         "podaj przepis, na podstawie którego sprzedaż jest zwolniona (np. art. 43 ust. 1 pkt 29 lit. a "
         "ustawy o VAT); art. 113 ust. 1 dotyczy tylko sprzedawcy, który nie jest podatnikiem VAT"}}},
      {"a VAT payer's zw line under the small-business exemption",
       [](Invoice& inv) {
         inv.Items = {lineOf("Szkolenie", 1, "50", 0, true)};
         // Recognised in spite of the capital letter and the missing blank after "Art.", so the
         // comparison cannot be one of exact text.
         inv.ExemptionBasis = "Art.113 ust. 1 ustawy o VAT";
       },
       {{"Invoice.ExemptionBasis", "ksef",
         "podaj przepis, na podstawie którego sprzedaż jest zwolniona (np. art. 43 ust. 1 pkt 29 lit. a "
         "ustawy o VAT); art. 113 ust. 1 dotyczy tylko sprzedawcy, który nie jest podatnikiem VAT"}}},
      {"buyer NIP too short",
       [](Invoice& inv) { inv.CNip = "123-45"; },
       {{"Invoice.CNip", "ksef", "NIP musi mieć 10 cyfr, pierwsza różna od 0"}}},
      {"buyer NIP with letters",
       [](Invoice& inv) { inv.CNip = "52602502X4"; },
       {{"Invoice.CNip", "ksef", "NIP musi mieć 10 cyfr, pierwsza różna od 0"}}},
      {"NIPs with wrong check digits",
       [](Invoice& inv) {
         // The last digit checks the first nine, weighted 6, 5, 7, 2, 3, 4, 5, 6, 7: for 526025027
         // the sum is 169, and 169 mod 11 is 4, so a final 5 is wrong. The buyer's sum is 138,
         // which asks for 6 and not 7; its prefix and dashes do not hide the error.
         inv.MeNip = "5260250275";
         inv.CNip = "PL 725-18-01-127";
       },
       {{"Invoice.MeNip", "ksef", "NIP ma złą cyfrę kontrolną"},
        {"Invoice.CNip", "ksef", "NIP ma złą cyfrę kontrolną"}}},
      {"an EU VAT number beyond 12 characters",
       [](Invoice& inv) {
         inv.CCountry = "DE";
         // Thirteen digits remain once the prefix is taken off, one more than the 12 allowed.
         inv.CNip = "DE1234567890123";
       },
       {{"Invoice.CNip", "ksef", "numer VAT UE: do 12 wielkich liter i cyfr, inny numer: do 50 znaków"}}},
      {"a rate the schema does not know",
       [](Invoice& inv) {
         // The index in the field name counts from 0, so the second line is Items[1]. The valid
         // first line must not be reported.
         inv.Items = {lineOf("A", 1, "1", 23), lineOf("B", 1, "1", 15)};
       },
       {{"Invoice.Items[1].VatRate", "ksef", "stawka VAT spoza KSeF (23, 22, 8, 7, 5, 4, 3, 0 albo zw)"}}},
      {"empty names",
       [](Invoice& inv) {
         inv.MeName = "";
         // Blanks and tabs alone count as empty.
         inv.CName = "  \t";
       },
       {{"Invoice.MeName", "ksef", "wymagane w KSeF"}, {"Invoice.CName", "ksef", "wymagane w KSeF"}}},
      {"no street",
       [](Invoice& inv) { inv.MeAddress1 = ""; },
       {{"Invoice.MeAddress1", "ksef", "wymagane w KSeF"}}},
      {"a country name",
       [](Invoice& inv) { inv.CCountry = "Niemcy"; },
       {{"Invoice.CCountry", "ksef", "podaj dwuliterowy kod kraju, np. PL albo DE"}}},
      {"a price with nine decimals",
       [](Invoice& inv) { inv.Items = {lineOf("A", 1, "0.123456789", 23)}; },
       {{"Invoice.Items[0].Price", "ksef", "cena: najwyżej 14 cyfr przed przecinkiem i 8 po nim"}}},
      {"a quantity with seven decimals",
       [](Invoice& inv) { inv.Items = {lineOf("A", 1e-7f, "1", 23)}; },
       {{"Invoice.Items[0].Quantity", "ksef", "ilość: najwyżej 16 cyfr przed przecinkiem i 6 po nim"}}},
      {"an issue date before 2006",
       [](Invoice& inv) { inv.InvoiceDate = CustomDate::Parse("2005-12-31"); },
       {{"Invoice.InvoiceDate", "ksef", "data poza zakresem KSeF (2006-01-01 do 2050-01-01)"}}},
      {"no issue date",
       [](Invoice& inv) { inv.InvoiceDate = CustomDate(); },
       {{"Invoice.InvoiceDate", "ksef", "wymagane w KSeF"}}},
      {"a number longer than 256 characters",
       [](Invoice& inv) { inv.InvoiceNumber = std::string(257, '9'); },
       {{"Invoice.InvoiceNumber", "ksef", "najwyżej 256 znaków w KSeF"}}},
      {"a control character in a name",
       [](Invoice& inv) { inv.CName = "Firma\x01"; },
       {{"Invoice.CName", "ksef", "niedozwolone znaki"}}},
      {"text that is not UTF-8",
       [](Invoice& inv) { inv.Items[0].ProductName = "Kawa \xC3"; },
       {{"Invoice.Items[0].ProductName", "ksef", "niedozwolone znaki"}}},
      {"a short account number",
       [](Invoice& inv) { inv.MeAccount = "12 345"; },
       {{"Invoice.MeAccount", "ksef", "numer rachunku: od 10 do 34 znaków"}}},
      {"an amount beyond 16 digits",
       [](Invoice& inv) { inv.Items = {lineOf("A", 1000, "99999999999999", 0)}; },
       {{"Invoice.Total", "ksef", "kwota: najwyżej 16 cyfr przed przecinkiem"},
        {"Invoice.Items[0].Price", "ksef", "kwota: najwyżej 16 cyfr przed przecinkiem"}}},
  };
  for (const auto& c : cases) {
    Invoice inv = baseInvoice();
    c.edit(inv);
    inv = stored(inv);
    EXPECT_EQ(CheckKsef(inv), c.problems) << c.name;
    // The builder has to refuse by itself, without relying on the caller to have run CheckKsef.
    try {
      BuildKsefDocument(inv, options());
      // Records the failure and goes on, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": built a document the schema would refuse";
    } catch (const KsefRefused& refused) {
      // The text of the exception is the same for all cases; the details are in Problems().
      EXPECT_STREQ(refused.what(), "KSeF validation error");
      EXPECT_EQ(refused.Problems(), c.problems) << c.name;
    }
  }
}

}  // namespace
}  // namespace quorvex::ksef

namespace quorvex::ksef {
namespace {

// The schema checks above are only worth something if they can fail: documents spoilt after they were
// built are refused by the program's own check and by xmllint alike.
TEST(KsefDocument, SchemaRefusesSpoiltDocuments) {
  // The base document is the source of the texts replaced below, such as its total of 123.00, so
  // changing the base invoice means changing the table.
  const std::string xml = BuildKsefDocument(stored(baseInvoice()), options());
  // Has to hold first: if the unspoilt document were refused as well, the refusals below would
  // prove nothing.
  ASSERT_TRUE(testing::ValidateKsef(xml).valid);
  struct Case {
    const char* name;
    // The first text is cut out and the second put in its place; an empty second one removes it,
    // which leaves out an element or, for the closing tag of the root, breaks the XML itself.
    std::string from, to;
    const char* message;  // a part of the program's first message
  } cases[] = {
      {"a NIP of the wrong form", "<NIP>5260250274</NIP>", "<NIP>0123456789</NIP>", "NIP"},
      {"an amount with three decimals", "<P_15>123.00</P_15>", "<P_15>123.001</P_15>", "P_15"},
      {"a required element left out", "<P_2>7/01/2026</P_2>", "", "P_"},
      {"an unknown rate", "<P_12>23</P_12>", "<P_12>15</P_12>", "P_12"},
      {"not XML at all", "</Faktura>", "", "line"},
  };
  for (const Case& c : cases) {
    // A fresh copy each time, so that just one fault is present.
    std::string spoilt = xml;
    std::size_t at = spoilt.find(c.from);
    // Without a match nothing would be spoilt, and replace would throw on the position npos.
    ASSERT_NE(at, std::string::npos) << c.name;
    spoilt.replace(at, c.from.size(), c.to);
    std::vector<std::string> errors = SchemaErrors(spoilt);
    // Stops the test here, since front() on an empty vector is undefined.
    ASSERT_FALSE(errors.empty()) << c.name;
    EXPECT_NE(errors.front().find(c.message), std::string::npos) << c.name << ": " << errors.front();
    EXPECT_FALSE(testing::ValidateKsef(spoilt).valid) << c.name;
  }
}

// The sums of a document: each P_13_x against its lines' P_11, and P_15 against all P_13_x and P_14_x.
struct DocumentSums {
  // Totals over the whole document; p13, p14 and lines are summed up, p15 is read as written.
  Decimal p15, p13, p14, lines;
  std::map<std::string, Decimal> slotFromLines;  // P_13_x → Σ P_11 of the lines of that slot
  std::map<std::string, Decimal> slot;           // P_13_x → its value
};

DocumentSums sumsOf(const pugi::xml_document& doc) {
  // Maps the text of P_12 to the net field its line belongs to. Two rates can share a field, such
  // as 23 and 22 or 8 and 7. A text missing here makes at() throw below, which fails the test.
  static const std::map<std::string, std::string> slotOfRate = {
      {"23", "P_13_1"}, {"22", "P_13_1"}, {"8", "P_13_2"},      {"7", "P_13_2"}, {"5", "P_13_3"},
      {"4", "P_13_4"},  {"3", "P_13_4"},  {"0 KR", "P_13_6_1"}, {"zw", "P_13_7"}};
  DocumentSums sums{Decimal::Zero(), Decimal::Zero(), Decimal::Zero(), Decimal::Zero(), {}, {}};
  pugi::xml_node fa = doc.document_element().child("Fa");
  sums.p15 = Decimal::FromString(fa.child_value("P_15"));
  for (pugi::xml_node field : fa.children()) {
    std::string name = field.name();
    if (name.rfind("P_13_", 0) == 0) {
      sums.p13 += Decimal::FromString(field.text().get());
      // Assigned, not added, unlike the running sum above: a net field is expected once per
      // document.
      sums.slot[name] = Decimal::FromString(field.text().get());
    }
    if (name.rfind("P_14_", 0) == 0) sums.p14 += Decimal::FromString(field.text().get());
  }
  for (pugi::xml_node row : fa.children("FaWiersz")) {
    Decimal net = Decimal::FromString(row.child_value("P_11"));
    sums.lines += net;
    // try_emplace puts in a zero the first time a slot is seen and otherwise leaves the sum as it
    // is. The reference then points at the entry in the map, so the addition below is kept there.
    Decimal& slot =
        sums.slotFromLines.try_emplace(slotOfRate.at(row.child_value("P_12")), Decimal::Zero()).first->second;
    slot += net;
  }
  return sums;
}

// Invoices whose lines round: prices of 0.01, 1.33 and 39.99, quantities of 3, 7 and 0.333, at each
// rate and zw, and long invoices of such lines.
std::vector<std::pair<std::string, Invoice>> roundingProneInvoices() {
  std::vector<std::pair<std::string, Invoice>> out;
  const char* prices[] = {"0.01", "1.33", "39.99"};
  const double quantities[] = {3, 7, 0.333};
  // The last entry pairs a rate of 23 with zw, so the flag has to win over the rate in these
  // invoices too.
  struct Rate {
    double rate;
    bool zw;
  } rates[] = {{23, false}, {8, false}, {5, false}, {0, false}, {23, true}};
  // Every price and quantity at every rate, on one invoice.
  Invoice mixed = baseInvoice();
  // Drops the line of the base invoice. Five rates, three prices and three quantities then make 45
  // lines, among them 0.333 x 0.01, whose net rounds down to 0.00.
  mixed.Items.clear();
  for (const Rate& r : rates) {
    for (const char* price : prices) {
      for (double quantity : quantities)
        mixed.Items.push_back(lineOf("Towar", quantity, price, r.rate, r.zw));
    }
  }
  out.emplace_back("every price, quantity and rate", mixed);
  // One invoice per price and quantity, a line at each rate.
  for (const char* price : prices) {
    for (double quantity : quantities) {
      Invoice inv = baseInvoice();
      inv.Items.clear();
      for (const Rate& r : rates) inv.Items.push_back(lineOf("Towar", quantity, price, r.rate, r.zw));
      out.emplace_back(fmt::format("{} x {} at each rate", quantity, price), inv);
    }
  }
  // 1,000 lines whose nets each round up (0.333 x 1.50 = 0.4995), at the four rates and zw.
  Invoice thousand = baseInvoice();
  thousand.Items.clear();
  // The rate repeats every 5 lines and the price every 2, so each of the ten pairs occurs 100
  // times. The other price rounds up as well: 0.333 x 39.99 = 13.31667, so 13.32.
  for (int i = 0; i < 1000; ++i) {
    const Rate& r = rates[i % 5];
    thousand.Items.push_back(lineOf("Drobne", 0.333, i % 2 == 0 ? "1.50" : "39.99", r.rate, r.zw));
  }
  out.emplace_back("1,000 lines", thousand);
  // The same lines without VAT: all of them count as zw, and the net equals the total.
  Invoice plain = thousand;
  plain.InvoiceVat = false;
  out.emplace_back("1,000 lines of a plain invoice", plain);
  return out;
}

TEST(KsefDocument, RoundingProneInvoicesAddUpAndPassTheSchema) {
  // Not const, because the loop sets the basis on each invoice; without one, the zw lines of the
  // VAT invoices would be refused.
  for (auto& [name, inv] : roundingProneInvoices()) {
    inv.ExemptionBasis = "art. 43 ust. 1 pkt 29 lit. a ustawy o VAT";  // the zw lines' own provision
    Invoice saved = stored(inv);
    std::string xml = BuildKsefDocument(saved, options());
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str())) << name;
    DocumentSums sums = sumsOf(doc);
    // These checks link every level: lines to net fields, net and VAT to P_15, and each sum to the
    // stored total. A grosz lost in rounding at one level shows up in one of them.
    EXPECT_EQ(sums.p15, sums.p13 + sums.p14) << name;
    EXPECT_EQ(sums.p15, saved.Total) << name;
    EXPECT_EQ(sums.p13, saved.Subtotal) << name;
    EXPECT_EQ(sums.p14, saved.VAT) << name;
    EXPECT_EQ(sums.lines, sums.p13) << name;
    // Compares the maps whole, so a net field without lines, or lines without their field, fails
    // even where the grand totals agree.
    EXPECT_EQ(sums.slotFromLines, sums.slot) << name;
    testing::SchemaVerdict verdict = testing::ValidateKsef(xml);
    EXPECT_TRUE(verdict.valid) << name << "\n" << verdict.output;
  }
}

// Invoices stored by an earlier version, which rounded only the three totals: the document shows the
// stored amounts, and its figures still add up.
TEST(KsefDocument, InvoicesStoredByAnEarlierVersionKeepTheirTotals) {
  // Case one: 1.5 x 3.33 = 4.995, so net 5.00 and VAT 1.15, but the total was rounded from 6.14385
  // to 6.14, a grosz less than their sum. The document keeps the total and lowers P_14_1 to 1.14.
  // In case two 25.75 + 5.09 = 30.84 agrees, and nothing moves.
  struct Case {
    const char* name;
    std::vector<InvoiceItem> items;
    const char *subtotal, *vat, *total;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"1.5 x 3.33 at 23 %, total 6.14",
       {lineOf("Kabel", 1.5, "3.33", 23)},
       "5.00",
       "1.15",
       "6.14",
       {{"Fa/FaWiersz/P_11", "5.00"}, {"Fa/P_13_1", "5.00"}, {"Fa/P_14_1", "1.14"}, {"Fa/P_15", "6.14"}}},
      {"2 x 10.10 at 23 % and 5.55 at 8 %",
       {lineOf("A", 2, "10.10", 23), lineOf("B", 1, "5.55", 8)},
       "25.75",
       "5.09",
       "30.84",
       {{"Fa/P_13_1", "20.20"},
        {"Fa/P_14_1", "4.65"},
        {"Fa/P_13_2", "5.55"},
        {"Fa/P_14_2", "0.44"},
        {"Fa/P_15", "30.84"}}},
  };
  for (const Case& c : cases) {
    Invoice inv = baseInvoice();
    inv.Items = c.items;
    // The totals are set by hand and stored() is not called: it would compute 6.15 for the first
    // case and hide the difference under test.
    inv.Subtotal = Decimal::FromString(c.subtotal);
    inv.VAT = Decimal::FromString(c.vat);
    inv.Total = Decimal::FromString(c.total);
    std::string xml = BuildKsefDocument(inv, options());
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str())) << c.name;
    for (const auto& [path, value] : c.expected) EXPECT_EQ(at(doc, path), value) << c.name << ": " << path;
    DocumentSums sums = sumsOf(doc);
    // The VAT is not compared with the stored one, since the first case gives up a grosz there.
    EXPECT_EQ(sums.p15, sums.p13 + sums.p14) << c.name;
    EXPECT_EQ(sums.lines, sums.p13) << c.name;
  }

  // 1,000 lines of 0.333 x 1.50 = 0.4995: the rule gives 0.50 a line, 500.00 in all; the earlier version
  // stored 499.50 net, 114.89 VAT, 614.39 in all. Fifty lines give up a grosz.
  Invoice inv = baseInvoice();
  // Replaces the line of the base invoice with 1000 copies of this one.
  inv.Items.assign(1000, lineOf("Drobne", 0.333, "1.50", 23));
  inv.Subtotal = Decimal::FromString("499.50");
  inv.VAT = Decimal::FromString("114.89");
  inv.Total = Decimal::FromString("614.39");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(BuildKsefDocument(inv, options()).c_str()));
  DocumentSums sums = sumsOf(doc);
  EXPECT_EQ(sums.p15, Decimal::FromString("614.39"));
  EXPECT_EQ(sums.p13, Decimal::FromString("499.50"));
  EXPECT_EQ(sums.p14, Decimal::FromString("114.89"));
  EXPECT_EQ(sums.lines, sums.p13);
  // The difference between 500.00 and 499.50 is 50 grosz, taken one from each of 50 lines: 950 x
  // 0.50 + 50 x 0.49 = 499.50.
  int lowered = 0;
  for (pugi::xml_node row : doc.document_element().child("Fa").children("FaWiersz")) {
    std::string net = row.child_value("P_11");
    // No line may lose more than one grosz, so the difference has to be spread and not taken from
    // a single line.
    EXPECT_TRUE(net == "0.50" || net == "0.49") << net;
    lowered += net == "0.49";
  }
  EXPECT_EQ(lowered, 50);
}

}  // namespace
}  // namespace quorvex::ksef
