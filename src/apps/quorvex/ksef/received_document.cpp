/*
 * Turns the bytes of an invoice into a ReceivedDocument, or throws UnreadableDocument at the first
 * thing it cannot accept. The encoding, the XML, the root element and the schema are checked
 * before the fields are read. Small helpers then walk the tree by local name, trim the text and
 * convert amounts and dates. A field read through required stops the reading when it is missing,
 * while one read through textAt stays empty. The net and VAT totals are added up here from the
 * rates; the gross is the document's own figure.
 */
#include "apps/quorvex/ksef/received_document.h"

#include <fmt/format.h>

#include <pugixml.hpp>
#include <regex>

#include "apps/quorvex/models/invoice_kind.h"
#include "utils/text/utf8.h"

namespace quorvex::ksef {

namespace {

constexpr std::string_view kFa2Namespace = "http://crd.gov.pl/wzor/2023/06/29/12648/";
constexpr std::string_view kFa3Namespace = "http://crd.gov.pl/wzor/2025/06/25/13775/";

// Cuts the prefix at the first colon: "tns:Faktura" gives "Faktura". The view points into the
// document's memory, so it must not outlive the document.
std::string_view localName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  if (auto colon = name.find(':'); colon != std::string_view::npos) name = name.substr(colon + 1);
  return name;
}

// The first child of that local name.
pugi::xml_node child(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_element && localName(c) == name) return c;
  }
  return {};
}

// The node down a path of local names ("Podmiot1/DaneIdentyfikacyjne/NIP").
pugi::xml_node at(pugi::xml_node node, std::string_view path) {
  // A missing step gives an empty node, which ends the walk and is returned, so callers need no
  // check at each level.
  while (node && !path.empty()) {
    const auto slash = path.find('/');
    node = child(node, path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return node;
}

// Text made only of blanks becomes empty, so required counts it as missing.
std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// An absent element and an empty one give the same empty string; callers cannot tell them apart.
std::string textAt(const pugi::xml_node& node, std::string_view path) {
  pugi::xml_node found = at(node, path);
  return found ? trimmed(found.text().as_string()) : std::string();
}

std::string required(const pugi::xml_node& node, std::string_view path, std::string_view what) {
  std::string text = textAt(node, path);
  if (text.empty()) throw UnreadableDocument(fmt::format("brak {} ({})", what, path));
  return text;
}

// An amount as the schemas write it: an optional minus, at most 18 digits, and at most 8 decimals
// after a point (never an exponent, which could make a number of any size).
money::Decimal amount(const std::string& text, std::string_view element) {
  // The whole text has to match: "-12.50" passes, while "+5", "1,50", ".5" and "12." are refused.
  // Being static, the pattern is compiled once.
  static const std::regex form("-?[0-9]{1,18}(\\.[0-9]{1,8})?");
  if (!std::regex_match(text, form))
    throw UnreadableDocument(fmt::format("kwota {} nie jest liczbą: {}", element, text));
  return money::Decimal::FromString(text);
}

// Turns a failure of Parse into UnreadableDocument, so the caller meets one kind of error and the
// message names the element.
models::CustomDate date(const std::string& text, std::string_view element) {
  try {
    return models::CustomDate::Parse(text);
  } catch (const std::exception&) {
    throw UnreadableDocument(fmt::format("data {} jest nieprawidłowa: {}", element, text));
  }
}

// The rates of the schema: the net element, the VAT element (empty for rates without VAT) and the
// rate's name.
struct RateElements {
  const char* net;
  const char* vat;
  const char* rate;
};
// The order here becomes the order of the document's Rates. A rate without VAT needs "" and not a
// null pointer, because the reader looks at the first character of vat.
constexpr RateElements kRates[] = {
    {"P_13_1", "P_14_1", "23"}, {"P_13_2", "P_14_2", "8"},   {"P_13_3", "P_14_3", "5"},
    {"P_13_4", "P_14_4", "4"},  {"P_13_5", "P_14_5", "oss"}, {"P_13_6_1", "", "0 KR"},
    {"P_13_6_2", "", "0 WDT"},  {"P_13_6_3", "", "0 EX"},    {"P_13_7", "", "zw"},
    {"P_13_8", "", "np I"},     {"P_13_9", "", "np II"},     {"P_13_10", "", "oo"},
    {"P_13_11", "", "marża"},
};

// The kinds of the schema: the two the program issues itself, and those it only receives.
bool isKind(std::string_view kind) {
  static constexpr std::string_view kReceivedOnly[] = {"ZAL", "ROZ", "UPR", "KOR_ZAL", "KOR_ROZ"};
  if (kind == models::KindText(models::InvoiceKind::Vat) ||
      kind == models::KindText(models::InvoiceKind::Correction))
    return true;
  for (std::string_view other : kReceivedOnly) {
    if (kind == other) return true;
  }
  return false;
}

// A code from 1 to 7 picks a name, so "6" gives kForms[5], "przelew". Another code is returned as
// written, and the free description is read only when there is no code. Without a payment element
// the answer is empty.
std::string paymentForm(const pugi::xml_node& payment) {
  static constexpr const char* kForms[] = {"gotówka", "karta", "bon", "czek", "kredyt", "przelew", "mobilna"};
  const std::string code = textAt(payment, "FormaPlatnosci");
  if (code.size() == 1 && code[0] >= '1' && code[0] <= '7') return kForms[code[0] - '1'];
  if (!code.empty()) return code;
  return textAt(payment, "OpisPlatnosci");
}

}  // namespace

ReceivedDocument ReadReceivedDocument(std::string_view xml) {
  // The parser is told below to take the bytes as UTF-8 whatever the XML declaration says, and it
  // does not validate them, so this check comes first.
  if (const auto invalid = utf8::FirstInvalidByte(xml))
    throw UnreadableDocument(fmt::format("dokument nie jest tekstem UTF-8 (bajt {})", *invalid));
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    throw UnreadableDocument(
        fmt::format("to nie jest poprawny XML ({}, bajt {})", parsed.description(), parsed.offset));
  }
  const pugi::xml_node root = doc.document_element();
  if (localName(root) != "Faktura")
    throw UnreadableDocument("to nie jest faktura KSeF (brak elementu Faktura)");

  ReceivedDocument out;
  const std::string system = at(root, "Naglowek/KodFormularza").attribute("kodSystemowy").as_string();
  std::string_view ns;
  std::string_view rootName = root.name();
  // The namespace has to be read from the declaration that matches the root's own prefix:
  // "tns:Faktura" gives the prefix "tns:" and the attribute "xmlns:tns", and a root without a
  // prefix gives "xmlns".
  const std::string prefix(rootName.substr(0, rootName.size() - localName(root).size()));
  const std::string nsAttribute = prefix.empty() ? "xmlns" : "xmlns:" + prefix.substr(0, prefix.size() - 1);
  ns = root.attribute(nsAttribute.c_str()).as_string();
  // Either the form code or the namespace is enough, so a document without the code is still
  // recognised.
  if (system == "FA (3)" || ns == kFa3Namespace) {
    out.Schema = "FA (3)";
  } else if (system == "FA (2)" || ns == kFa2Namespace) {
    out.Schema = "FA (2)";
  } else {
    throw UnreadableDocument(
        fmt::format("nieobsługiwana schema faktury: {}", system.empty() ? std::string(ns) : system));
  }

  const pugi::xml_node fa = child(root, "Fa");
  if (!fa) throw UnreadableDocument("brak elementu Fa");
  out.SellerNip = required(root, "Podmiot1/DaneIdentyfikacyjne/NIP", "NIP-u sprzedawcy");
  out.SellerName = required(root, "Podmiot1/DaneIdentyfikacyjne/Nazwa", "nazwy sprzedawcy");
  const pugi::xml_node address = at(root, "Podmiot1/Adres");
  // For example "Hauptstr. 1" and "10115 Berlin" with the country DE become "DE, Hauptstr. 1,
  // 10115 Berlin".
  std::string line = textAt(address, "AdresL1");
  if (const std::string second = textAt(address, "AdresL2"); !second.empty()) line += ", " + second;
  if (const std::string country = textAt(address, "KodKraju"); !country.empty() && country != "PL")
    line = country + ", " + line;
  out.SellerAddress = line;
  out.BuyerNip = textAt(root, "Podmiot2/DaneIdentyfikacyjne/NIP");

  out.Kind = required(fa, "RodzajFaktury", "rodzaju faktury");
  if (!isKind(out.Kind)) throw UnreadableDocument("nieznany rodzaj faktury: " + out.Kind);
  out.Number = required(fa, "P_2", "numeru faktury");
  out.IssueDate = date(required(fa, "P_1", "daty wystawienia"), "P_1");
  if (const std::string sale = textAt(fa, "P_6"); !sale.empty()) {
    out.SaleDate = date(sale, "P_6");
  } else if (const std::string end = textAt(fa, "OkresFa/P_6_Do"); !end.empty()) {
    out.SaleDate = date(end, "P_6_Do");
  }
  out.Currency = required(fa, "KodWaluty", "waluty");

  out.Net = money::Decimal::Zero();
  out.Vat = money::Decimal::Zero();
  for (const RateElements& r : kRates) {
    const std::string net = textAt(fa, r.net);
    const std::string vat = *r.vat ? textAt(fa, r.vat) : std::string();
    // A rate is listed when either of its elements has text, and the missing one counts as zero.
    // P_13_1 of 100.00 with P_14_1 of 23.00, and P_13_7 of 50.00, give two rates, a net of 150.00
    // and a VAT of 23.00.
    if (net.empty() && vat.empty()) continue;
    RateAmounts amounts{r.rate, net.empty() ? money::Decimal::Zero() : amount(net, r.net),
                        vat.empty() ? money::Decimal::Zero() : amount(vat, r.vat)};
    // The sums are taken before amounts is moved into the list.
    out.Net += amounts.Net;
    out.Vat += amounts.Vat;
    out.Rates.push_back(std::move(amounts));
  }
  out.Gross = amount(required(fa, "P_15", "kwoty należności ogółem"), "P_15");

  const pugi::xml_node payment = child(fa, "Platnosc");
  // The payment terms can repeat, so the children are walked here; the child helper would give
  // only the first.
  for (pugi::xml_node term : payment.children()) {
    if (localName(term) != "TerminPlatnosci") continue;
    const std::string due = textAt(term, "Termin");
    if (due.empty()) continue;
    models::CustomDate day = date(due, "Termin");
    // The first term found is taken because DueDate is not set yet. Later ones are compared as
    // text, which relies on Text writing year, month and day in that order at a fixed width.
    if (!out.DueDate.IsSet() || day.Text() < out.DueDate.Text()) out.DueDate = day;
  }
  out.PaymentForm = paymentForm(payment);
  out.BankAccount = textAt(payment, "RachunekBankowy/NrRB");

  // When the invoice corrects nothing this node is empty, and both reads below then give empty
  // strings.
  const pugi::xml_node corrected = child(fa, "DaneFaKorygowanej");
  out.CorrectedNumber = textAt(corrected, "NrFaKorygowanej");
  out.CorrectedKsefNumber = textAt(corrected, "NrKSeFFaKorygowanej");
  return out;
}

}  // namespace quorvex::ksef
