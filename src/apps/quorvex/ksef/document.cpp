#include "apps/quorvex/ksef/document.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <sstream>

#include "apps/quorvex/ksef/buyer.h"
#include "apps/quorvex/ksef/nip.h"
#include "apps/quorvex/ksef/schema.h"
#include "apps/quorvex/ksef/values.h"
#include "apps/quorvex/models/correction.h"
#include "apps/quorvex/models/currency.h"
#include "apps/quorvex/models/exemption.h"
#include "apps/quorvex/models/invoice_figures.h"
#include "apps/quorvex/models/payments.h"
#include "apps/quorvex/models/profile.h"

namespace quorvex::ksef {

namespace {

using models::Invoice;
using models::InvoiceItem;
using money::Decimal;

// The reasons shown beside the fields; Polish keys, like every front-end text of the program.
constexpr const char* kRequired = "wymagane w KSeF";
constexpr const char* kBadCharacters = "niedozwolone znaki";
constexpr const char* kBadNip = "NIP musi mieć 10 cyfr, pierwsza różna od 0";
constexpr const char* kBadNipCheck = "NIP ma złą cyfrę kontrolną";
constexpr const char* kBadBuyerId = "numer VAT UE: do 12 wielkich liter i cyfr, inny numer: do 50 znaków";
constexpr const char* kBadCountry = "podaj dwuliterowy kod kraju, np. PL albo DE";
constexpr const char* kBadDate = "data poza zakresem KSeF (2006-01-01 do 2050-01-01)";
constexpr const char* kBadRate = "stawka VAT spoza KSeF (23, 22, 8, 7, 5, 4, 3, 0 albo zw)";
constexpr const char* kBadPrice = "cena: najwyżej 14 cyfr przed przecinkiem i 8 po nim";
constexpr const char* kBadQuantity = "ilość: najwyżej 16 cyfr przed przecinkiem i 6 po nim";
constexpr const char* kBadAmount = "kwota: najwyżej 16 cyfr przed przecinkiem";
constexpr const char* kBadAccount = "numer rachunku: od 10 do 34 znaków";

constexpr const char* kVatExemptionBasis =
    "podaj przepis, na podstawie którego sprzedaż jest zwolniona (np. art. 43 ust. 1 pkt 29 lit. a ustawy o "
    "VAT); art. 113 ust. 1 dotyczy tylko sprzedawcy, który nie jest podatnikiem VAT";

// Date ranges of the schema's date types.
constexpr std::string_view kInvoiceDateMin = "2006-01-01", kInvoiceDateMax = "2050-01-01";
constexpr std::string_view kPaymentDateMin = "2016-07-01", kPaymentDateMax = "2050-01-01";

// Where the schema puts the sums of one VAT treatment: the P_13_x / P_14_x pair, or a P_13_x alone.
enum class Slot { Basic, Reduced1, Reduced2, Taxi, Zero, Exempt };

struct Treatment {
  Slot slot;
  std::string p12;  // the line's rate as the schema writes it
};

// The treatment of lines at `rate`; nothing for a rate the schema has no place for.
std::optional<Treatment> treatmentOf(double rate, bool exempt) {
  if (exempt) return Treatment{Slot::Exempt, "zw"};
  Decimal percent;
  try {
    percent = Decimal::FromDouble(rate);
  } catch (const money::DecimalError&) {
    return std::nullopt;
  }
  std::string text = percent.String();
  if (text == "23" || text == "22") return Treatment{Slot::Basic, text};
  if (text == "8" || text == "7") return Treatment{Slot::Reduced1, text};
  if (text == "5") return Treatment{Slot::Reduced2, text};
  if (text == "4" || text == "3") return Treatment{Slot::Taxi, text};
  if (text == "0") return Treatment{Slot::Zero, "0 KR"};
  return std::nullopt;
}

// The moment as the schema writes it, in UTC to the second, within the range of DataWytworzeniaFa.
std::string creationText(const storage::Timestamp& changed) {
  using namespace std::chrono;
  constexpr sys_seconds kFirst = sys_days{2025y / September / 1};
  constexpr sys_seconds kLast = sys_days{2050y / January / 1} + hours{23} + minutes{59} + seconds{59};
  sys_seconds seconds = std::clamp(floor<std::chrono::seconds>(changed.utc), kFirst, kLast);
  auto day = std::chrono::floor<std::chrono::days>(seconds);
  std::chrono::year_month_day ymd{day};
  std::chrono::hh_mm_ss hms{seconds - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

// Builds the document element by element and notes, instead of writing, every value the schema would
// refuse; the document is only used when nothing was noted.
class Writer {
 public:
  Writer(const Invoice& invoice, const Invoice* corrected)
      : inv_(invoice),
        corrected_(corrected),
        kor_(corrected ? std::optional(models::CorrectionFiguresOf(*corrected, invoice)) : std::nullopt),
        figures_(kor_ ? kor_->After : models::FiguresOf(invoice)) {}

  std::vector<KsefProblem> problems;

  void Build(pugi::xml_document& doc, const KsefOptions& options) {
    pugi::xml_node root = doc.append_child("Faktura");
    root.append_attribute("xmlns") = kFa3Namespace;
    header(root.append_child("Naglowek"), options);
    seller(root.append_child("Podmiot1"));
    buyer(root.append_child("Podmiot2"));
    invoiceBody(root.append_child("Fa"), options);
    footer(root, options);
  }

 private:
  const Invoice& inv_;
  const Invoice* corrected_;                      // the invoice a correction corrects
  std::optional<models::CorrectionFigures> kor_;  // a correction's states and differences
  models::InvoiceFigures figures_;                // of a correction: the state after

  bool vatInvoice() const { return inv_.InvoiceVat.value_or(false); }
  // An invoice in a foreign currency with its rate: its VAT is also given in złoty (P_14_xW) and each
  // line names the rate (KursWaluty).
  bool converted() const { return models::IsForeignCurrency(inv_) && inv_.ExchangeRate.IsSet(); }

  // Notes a problem once, however many values of the document it spoils.
  void refuse(std::string field, std::string reason) {
    KsefProblem problem{"Invoice." + std::move(field), "ksef", std::move(reason)};
    if (std::find(problems.begin(), problems.end(), problem) == problems.end())
      problems.push_back(std::move(problem));
  }

  static void add(pugi::xml_node parent, const char* name, const std::string& value) {
    parent.append_child(name).text().set(value.c_str());
  }

  // The value as a token of at most maxLength characters; notes a problem and gives nothing when it
  // does not fit, or when it is empty and required. An empty optional value gives "" (left out).
  std::optional<std::string> token(std::string_view value, const std::string& field, std::size_t maxLength,
                                   bool required) {
    std::optional<std::string> text = TokenText(value);
    if (!text) {
      refuse(field, kBadCharacters);
      return std::nullopt;
    }
    if (text->empty()) {
      if (required) refuse(field, kRequired);
      return required ? std::nullopt : std::optional<std::string>("");
    }
    if (CodePoints(*text) > maxLength) {
      refuse(field, fmt::format("najwyżej {} znaków w KSeF", maxLength));
      return std::nullopt;
    }
    return text;
  }

  void addToken(pugi::xml_node parent, const char* name, std::string_view value, const std::string& field,
                std::size_t maxLength, bool required) {
    std::optional<std::string> text = token(value, field, maxLength, required);
    if (text && !text->empty()) add(parent, name, *text);
  }

  // A date of the invoice within [min, max]; notes a problem otherwise.
  std::optional<std::string> date(const models::CustomDate& value, const std::string& field) {
    if (!value.IsSet()) {
      refuse(field, kRequired);
      return std::nullopt;
    }
    std::string text = value.Text();
    if (text < kInvoiceDateMin || text > kInvoiceDateMax) {
      refuse(field, kBadDate);
      return std::nullopt;
    }
    return text;
  }

  // An amount with two decimals (TKwotowy: at most 16 digits before the point).
  void addAmount(pugi::xml_node parent, const char* name, const Decimal& value, const std::string& field) {
    Decimal rounded = value.Round(2);
    if (!FitsDigits(rounded, 16, 2)) {
      refuse(field, kBadAmount);
      return;
    }
    add(parent, name, FixedText(rounded, 2));
  }

  void header(pugi::xml_node node, const KsefOptions& options) {
    pugi::xml_node code = node.append_child("KodFormularza");
    code.append_attribute("kodSystemowy") = "FA (3)";
    code.append_attribute("wersjaSchemy") = "1-0E";
    code.text().set("FA");
    add(node, "WariantFormularza", "3");
    add(node, "DataWytworzeniaFa", creationText(inv_.UpdatedAt));
    std::string system = TokenText(options.ProgramName + " " + options.Version).value_or("");
    if (!system.empty()) add(node, "SystemInfo", system);
  }

  // Adres: the street lines as AdresL1, postcode and town as AdresL2.
  void address(pugi::xml_node node, const std::string& country, const std::string& prefix,
               std::string_view line1, std::string_view line2, std::string_view postcode,
               std::string_view town) {
    add(node, "KodKraju", country);
    std::optional<std::string> first = token(line1, prefix + "Address1", 512, false);
    std::optional<std::string> second = token(line2, prefix + "Address2", 512, false);
    std::string street;
    if (first && second) street = *first + (!first->empty() && !second->empty() ? ", " : "") + *second;
    if (first && second && street.empty()) refuse(prefix + "Address1", kRequired);
    if (CodePoints(street) > 512) refuse(prefix + "Address2", "najwyżej 512 znaków w KSeF");
    add(node, "AdresL1", street);
    std::optional<std::string> code = token(postcode, prefix + "Postcode", 512, false);
    std::optional<std::string> place = token(town, prefix + "Town", 512, false);
    if (code && place) {
      std::string city = *code + (!code->empty() && !place->empty() ? " " : "") + *place;
      if (CodePoints(city) > 512) refuse(prefix + "Town", "najwyżej 512 znaków w KSeF");
      if (!city.empty()) add(node, "AdresL2", city);
    }
  }

  // DaneKontaktowe with the e-mail and the phone that fit the schema; optional data, so values that
  // do not fit are left out rather than refused.
  static void contact(pugi::xml_node parent, std::string_view email, std::string_view phone) {
    std::string mail = TokenText(email).value_or("");
    std::string tel = TokenText(phone).value_or("");
    std::size_t at = mail.find('@');
    bool mailFits = CodePoints(mail) >= 3 && CodePoints(mail) <= 255 && at != std::string::npos && at > 0 &&
                    at + 1 < mail.size();
    bool telFits = !tel.empty() && CodePoints(tel) <= 16;
    if (!mailFits && !telFits) return;
    pugi::xml_node node = parent.append_child("DaneKontaktowe");
    if (mailFits) add(node, "Email", mail);
    if (telFits) add(node, "Telefon", tel);
  }

  std::optional<std::string> country(std::string_view typed, const std::string& field) {
    std::optional<std::string> code = CountryCode(typed);
    if (!code) refuse(field, kBadCountry);
    return code;
  }

  void seller(pugi::xml_node node) {
    pugi::xml_node id = node.append_child("DaneIdentyfikacyjne");
    if (TokenText(inv_.MeNip).value_or("").empty()) {
      refuse("MeNip", kRequired);
    } else if (std::optional<std::string> nip = models::CheckedNip(inv_.MeNip)) {
      add(id, "NIP", *nip);
    } else {
      refuse("MeNip", NormalizeNip(inv_.MeNip) ? kBadNipCheck : kBadNip);
    }
    addToken(id, "Nazwa", inv_.MeName, "MeName", 512, true);
    std::string code = country(inv_.MeCountry, "MeCountry").value_or("PL");
    address(node.append_child("Adres"), code, "Me", inv_.MeAddress1, inv_.MeAddress2, inv_.MePostcode,
            inv_.MeTown);
    contact(node, inv_.MeEmail, inv_.MePhone);
  }

  void buyer(pugi::xml_node node) {
    buyerData(node, inv_);
    contact(node, inv_.CEmail, inv_.CPhone);
    addToken(node, "NrKlienta", inv_.CNumber, "CNumber", 256, false);
    add(node, "JST", "2");
    add(node, "GV", "2");
  }

  // The buyer's identification and address (Podmiot2, and Podmiot2K of a correction).
  void buyerData(pugi::xml_node node, const Invoice& inv) {
    std::string code = country(inv.CCountry, "CCountry").value_or("PL");
    pugi::xml_node id = node.append_child("DaneIdentyfikacyjne");
    std::optional<BuyerIdentity> identity = IdentifyBuyer(inv.CNip, inv.CCountry);
    if (!identity) {
      refuse("CNip", code != "PL" ? kBadBuyerId : NormalizeNip(inv.CNip) ? kBadNipCheck : kBadNip);
    } else if (identity->Kind == BuyerKind::None) {
      // A natural person, or any buyer without a tax number: the schema's no-identifier form.
      add(id, "BrakID", "1");
    } else if (identity->Kind == BuyerKind::PolishNip) {
      add(id, "NIP", identity->Number);
    } else if (identity->Kind == BuyerKind::EuVat) {
      add(id, "KodUE", identity->Code);
      add(id, "NrVatUE", identity->Number);
    } else {
      if (!identity->Code.empty()) add(id, "KodKraju", identity->Code);
      add(id, "NrID", identity->Number);
    }
    addToken(id, "Nazwa", inv.CName, "CName", 512, true);
    bool anyAddress =
        !TokenText(inv.CAddress1 + inv.CAddress2 + inv.CPostcode + inv.CTown).value_or("x").empty();
    if (anyAddress) {
      address(node.append_child("Adres"), code, "C", inv.CAddress1, inv.CAddress2, inv.CPostcode, inv.CTown);
    }
  }

  // PrzyczynaKorekty, TypKorekty, DaneFaKorygowanej and, when the buyer's data changed, Podmiot2K with
  // the buyer as the corrected invoice names it.
  void correction(pugi::xml_node fa) {
    addToken(fa, "PrzyczynaKorekty", inv_.CorrectionReason, "CorrectionReason", 256, true);
    if (inv_.CorrectionType >= 1 && inv_.CorrectionType <= 3) {
      add(fa, "TypKorekty", std::to_string(inv_.CorrectionType));
    } else {
      refuse("CorrectionType", kRequired);
    }
    pugi::xml_node corrected = fa.append_child("DaneFaKorygowanej");
    std::optional<std::string> issued = date(inv_.CorrectedDate, "CorrectedDate");
    if (issued) add(corrected, "DataWystFaKorygowanej", *issued);
    addToken(corrected, "NrFaKorygowanej", inv_.CorrectedNumber, "CorrectedNumber", 256, true);
    std::string ksefNumber = TokenText(corrected_->KsefNumber).value_or("");
    if (!ksefNumber.empty()) {
      add(corrected, "NrKSeF", "1");
      add(corrected, "NrKSeFFaKorygowanej", ksefNumber);
    } else {
      add(corrected, "NrKSeFN", "1");
    }
    if (kor_->BuyerChanged) buyerData(fa.append_child("Podmiot2K"), *corrected_);
  }

  void invoiceBody(pugi::xml_node fa, const KsefOptions& options) {
    add(fa, "KodWaluty", models::NormalizedCurrency(inv_.Currency));
    std::optional<std::string> issued = date(inv_.InvoiceDate, "InvoiceDate");
    if (issued) add(fa, "P_1", *issued);
    addToken(fa, "P_1M", inv_.InvoiceTown, "InvoiceTown", 256, false);
    addToken(fa, "P_2", inv_.InvoiceNumber, "InvoiceNumber", 256, true);
    if (inv_.PeriodFrom.IsSet() && inv_.PeriodTo.IsSet()) {
      // An invoice for a period: the period instead of one day of sale.
      pugi::xml_node period = fa.append_child("OkresFa");
      if (std::optional<std::string> from = date(inv_.PeriodFrom, "PeriodFrom")) add(period, "P_6_Od", *from);
      if (std::optional<std::string> to = date(inv_.PeriodTo, "PeriodTo")) add(period, "P_6_Do", *to);
    } else if (inv_.SellDate.IsSet() && !(inv_.SellDate == inv_.InvoiceDate)) {
      std::optional<std::string> sold = date(inv_.SellDate, "SellDate");
      if (sold && sold != issued) add(fa, "P_6", *sold);
    }
    sums(fa);
    annotations(fa.append_child("Adnotacje"), options);
    add(fa, "RodzajFaktury",
        std::string(models::KindText(kor_ ? models::InvoiceKind::Correction : models::InvoiceKind::Vat)));
    if (kor_) correction(fa);
    if (annotationFitsOneLine()) {
      pugi::xml_node note = fa.append_child("DodatkowyOpis");
      add(note, "Klucz", "Uwagi");
      add(note, "Wartosc", *TokenText(inv_.Annotation));
    }
    if (kor_) {
      // The rows that changed: each line as it was (StanPrzed) and as it is.
      for (std::size_t k = 0; k < kor_->Rows.size(); ++k) {
        const models::CorrectionRow& row = kor_->Rows[k];
        line(fa.append_child("FaWiersz"), k, row.Line, row.Net, row.Before);
      }
      return;  // what is to pay or to return follows from the differences
    }
    for (std::size_t i = 0; i < inv_.Items.size(); ++i) {
      line(fa.append_child("FaWiersz"), i, inv_.Items[i], figures_.LineNets[i], false);
    }
    payment(fa);
  }

  // P_13_x / P_14_x per VAT treatment, then P_15: the stored figures, so that P_13_x is the sum of its
  // lines' P_11 and P_15 the sum of every P_13_x and P_14_x.
  void sums(pugi::xml_node fa) {
    struct Sum {
      Decimal net = Decimal::Zero(), vat = Decimal::Zero(), vatPln = Decimal::Zero();
    };
    std::map<Slot, Sum> bySlot;
    for (const models::RateGroup& g : kor_ ? kor_->Differences : figures_.Groups) {
      std::optional<Treatment> t = treatmentOf(g.Rate, g.Exempt);
      if (!t) continue;  // refused line by line in line()
      Sum& s = bySlot[t->slot];
      s.net += g.Net;
      s.vat += g.Vat;
      // Each rate's VAT converted on its own, as the stored VatPln is (models/currency.h).
      if (converted()) s.vatPln += models::VatInPln(g.Vat, inv_.ExchangeRate);
    }
    auto emit = [&](Slot slot, const char* netName, const char* vatName, const char* vatPlnName) {
      auto it = bySlot.find(slot);
      if (it == bySlot.end()) return;
      addAmount(fa, netName, it->second.net, "Total");
      if (vatName != nullptr) addAmount(fa, vatName, it->second.vat, "Total");
      if (vatPlnName != nullptr && converted()) addAmount(fa, vatPlnName, it->second.vatPln, "Total");
    };
    emit(Slot::Basic, "P_13_1", "P_14_1", "P_14_1W");
    emit(Slot::Reduced1, "P_13_2", "P_14_2", "P_14_2W");
    emit(Slot::Reduced2, "P_13_3", "P_14_3", "P_14_3W");
    emit(Slot::Taxi, "P_13_4", "P_14_4", "P_14_4W");
    emit(Slot::Zero, "P_13_6_1", nullptr, nullptr);
    emit(Slot::Exempt, "P_13_7", nullptr, nullptr);
    addAmount(fa, "P_15", kor_ ? inv_.Total : figures_.Total, "Total");
  }

  // The free annotation of one line of at most 256 characters goes to DodatkowyOpis ("Uwagi"); a longer
  // one, or one of several lines, to the footer (StopkaFaktury, at most 3500 characters).
  bool annotationFitsOneLine() const {
    std::optional<std::string> text = TokenText(inv_.Annotation);
    return text && !text->empty() && inv_.Annotation.find_first_of("\r\n") == std::string::npos &&
           CodePoints(*text) <= 256;
  }

  // The annotation when it does not fit DodatkowyOpis, the seller's footer (share capital and free
  // text) and the seller's registers; Stopka is left out when none is there.
  void footer(pugi::xml_node root, const KsefOptions& options) {
    std::vector<std::string> informations;
    if (!annotationFitsOneLine() && !TokenText(inv_.Annotation).value_or("x").empty()) {
      if (std::optional<std::string> text = footerText(inv_.Annotation, "Annotation")) {
        informations.push_back(*text);
      }
    }
    std::string sellerFooter;
    if (!TokenText(options.ShareCapital).value_or("").empty()) {
      sellerFooter = "Kapitał zakładowy: " + *TokenText(options.ShareCapital);
    }
    if (!TokenText(options.FooterText).value_or("x").empty()) {
      sellerFooter += (sellerFooter.empty() ? "" : "\n") + options.FooterText;
    }
    if (!sellerFooter.empty()) {
      if (std::optional<std::string> text = footerText(sellerFooter, "FooterText"))
        informations.push_back(*text);
    }
    std::optional<std::string> krs = models::CheckedKrs(options.Krs);
    std::optional<std::string> regon = models::CheckedRegon(options.Regon);
    std::optional<std::string> bdo = models::CheckedBdo(options.Bdo);
    if (!options.Krs.empty() && !krs) refuse("Krs", "KRS: 10 cyfr (ustawienia sprzedawcy)");
    if (!options.Regon.empty() && !regon) refuse("Regon", "REGON: 9 albo 14 cyfr (ustawienia sprzedawcy)");
    if (!options.Bdo.empty() && !bdo) refuse("Bdo", "BDO: do 9 cyfr (ustawienia sprzedawcy)");
    const bool registers = krs || regon || bdo;
    if (informations.empty() && !registers) return;
    pugi::xml_node stopka = root.append_child("Stopka");
    for (const std::string& text : informations)
      add(stopka.append_child("Informacje"), "StopkaFaktury", text);
    if (registers) {
      pugi::xml_node rejestry = stopka.append_child("Rejestry");
      if (krs) add(rejestry, "KRS", *krs);
      if (regon) add(rejestry, "REGON", *regon);
      if (bdo) add(rejestry, "BDO", *bdo);
    }
  }

  // A text of the footer kept as typed, line breaks included; only blanks around it go. Notes a
  // problem and gives nothing when XML cannot hold it or it is longer than StopkaFaktury allows.
  std::optional<std::string> footerText(std::string text, const char* field) {
    if (!TokenText(text)) {
      refuse(field, kBadCharacters);
      return std::nullopt;
    }
    text.erase(0, text.find_first_not_of(" \t\r\n"));
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    if (CodePoints(text) > 3500) {
      refuse(field, "najwyżej 3500 znaków w KSeF");
      return std::nullopt;
    }
    return text;
  }

  // P_16 cash accounting (the seller's settings), P_18A split payment (the invoice); self-billing and
  // reverse charge are never used. An exempt sale (a zw line, or a plain invoice) names its legal
  // basis in P_19A, P_19B or P_19C; P_19N says that there is none.
  void annotations(pugi::xml_node node, const KsefOptions& options) {
    add(node, "P_16", options.CashAccounting ? "1" : "2");
    add(node, "P_17", "2");
    add(node, "P_18", "2");
    add(node, "P_18A", inv_.SplitPayment ? "1" : "2");
    pugi::xml_node exemption = node.append_child("Zwolnienie");
    const bool exemptSale = std::any_of(figures_.Groups.begin(), figures_.Groups.end(),
                                        [](const models::RateGroup& g) { return g.Exempt; });
    if (exemptSale) {
      add(exemption, "P_19", "1");
      std::string kind = inv_.ExemptionKind.empty() ? "A" : inv_.ExemptionKind;
      std::string basis = TokenText(inv_.ExemptionBasis).value_or("");
      if (basis.empty()) {
        kind = "A";
        basis = TokenText(models::ExemptionBasisOf(inv_, options.ExemptionBasis)).value_or("");
      }
      // A VAT payer's exempt supply is exempt under its own provision, never the small-business one.
      if (inv_.InvoiceVat.value_or(false) && (basis.empty() || models::IsSmallBusinessExemption(basis))) {
        refuse("ExemptionBasis", kVatExemptionBasis);
        return;
      }
      const char* element = kind == "B" ? "P_19B" : kind == "C" ? "P_19C" : "P_19A";
      addToken(exemption, element, basis, "ExemptionBasis", 256, true);
    } else {
      add(exemption, "P_19N", "1");
    }
    add(node.append_child("NoweSrodkiTransportu"), "P_22N", "1");
    add(node, "P_23", "2");
    add(node.append_child("PMarzy"), "P_PMarzyN", "1");
  }

  void line(pugi::xml_node node, std::size_t index, const InvoiceItem& item, const Decimal& net,
            bool before) {
    const std::string field = fmt::format("Items[{}].", index);
    add(node, "NrWierszaFa", std::to_string(index + 1));
    addToken(node, "P_7", item.ProductName, field + "ProductName", 512, true);
    addToken(node, "P_8A", item.Unit, field + "Unit", 256, false);
    try {
      Decimal quantity = models::QuantityOf(item);
      if (FitsDigits(quantity, 16, 6)) {
        add(node, "P_8B", quantity.String());
      } else {
        refuse(field + "Quantity", kBadQuantity);
      }
    } catch (const money::DecimalError&) {
      refuse(field + "Quantity", kBadQuantity);
    }
    if (!item.Price.IsSet()) {
      refuse(field + "Price", kRequired);
    } else if (FitsDigits(item.Price, 14, 8)) {
      add(node, "P_9A", item.Price.String());
    } else {
      refuse(field + "Price", kBadPrice);
    }
    addAmount(node, "P_11", net, field + "Price");
    bool exempt = !vatInvoice() || item.Zw;
    std::optional<Treatment> t = treatmentOf(vatInvoice() ? models::EffectiveRate(item) : 0.0, exempt);
    if (t) {
      add(node, "P_12", t->p12);
    } else {
      refuse(field + "VatRate", kBadRate);
    }
    if (converted()) {
      if (FitsDigits(inv_.ExchangeRate, 16, 6)) {
        add(node, "KursWaluty", inv_.ExchangeRate.String());
      } else {
        refuse("ExchangeRate", "kurs: najwyżej 6 cyfr po przecinku");
      }
    }
    if (before) add(node, "StanPrzed", "1");
  }

  // Payments recorded up to the total, on a date the schema can hold (models/payments.h).
  bool paidInFull() const {
    if (!inv_.PaidDate.IsSet() || !inv_.PaidAmount.IsSet() || figures_.Total.Sign() <= 0) return false;
    const std::string paid = inv_.PaidDate.Text();
    return !(inv_.PaidAmount < figures_.Total) && paid >= kPaymentDateMin && paid <= kPaymentDateMax;
  }

  void payment(pugi::xml_node fa) {
    pugi::xml_node node = fa.append_child("Platnosc");
    std::string issued = inv_.InvoiceDate.IsSet() ? inv_.InvoiceDate.Text() : "";
    bool paymentDateFits = !issued.empty() && issued >= kPaymentDateMin && issued <= kPaymentDateMax;
    if (inv_.PaymentType == 3 && paymentDateFits) {
      // "Already paid": paid by the day of issue.
      add(node, "Zaplacono", "1");
      add(node, "DataZaplaty", issued);
    } else if (paidInFull()) {
      add(node, "Zaplacono", "1");
      add(node, "DataZaplaty", inv_.PaidDate.Text());
    }
    if (inv_.PaymentType != 3 && inv_.DuePaymentDays && *inv_.DuePaymentDays >= 0 &&
        *inv_.DuePaymentDays <= 36500 && !issued.empty()) {
      std::string due = models::DueDate(inv_).Text();
      if (due >= kPaymentDateMin && due <= kPaymentDateMax)
        add(node.append_child("TerminPlatnosci"), "Termin", due);
    }
    if (inv_.PaymentType == 1) add(node, "FormaPlatnosci", "1");  // cash
    if (inv_.PaymentType == 2) add(node, "FormaPlatnosci", "6");  // bank transfer
    std::string account;
    for (char c : inv_.MeAccount) {
      if (c != ' ' && c != '\t' && c != '-') account.push_back(c);
    }
    if (!account.empty()) {
      std::optional<std::string> checked = TokenText(account);
      if (!checked || checked->size() != account.size() || account.size() < 10 || account.size() > 34) {
        refuse("MeAccount", kBadAccount);
      } else {
        pugi::xml_node bank = node.append_child("RachunekBankowy");
        add(bank, "NrRB", account);
        addToken(bank, "NazwaBanku", inv_.MeBank, "MeBank", 256, false);
      }
    }
    if (node.first_child().empty()) fa.remove_child(node);
  }
};

}  // namespace

std::vector<KsefProblem> CheckKsef(const models::Invoice& invoice, const models::Invoice* corrected) {
  Writer writer(invoice, models::IsCorrection(invoice) ? corrected : nullptr);
  pugi::xml_document doc;
  writer.Build(doc, KsefOptions{});
  return std::move(writer.problems);
}

std::string BuildKsefDocument(const models::Invoice& invoice, const KsefOptions& options,
                              const models::Invoice* corrected) {
  if (models::IsCorrection(invoice) && corrected == nullptr) {
    throw KsefRefused({{"Invoice.CorrectedID", "ksef", kRequired}});
  }
  Writer writer(invoice, models::IsCorrection(invoice) ? corrected : nullptr);
  pugi::xml_document doc;
  pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  writer.Build(doc, options);
  if (!writer.problems.empty()) throw KsefRefused(std::move(writer.problems));
  std::ostringstream out;
  doc.save(out, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  std::string xml = out.str();
  // Nothing leaves the program that the schema would refuse, whatever the checks above missed.
  std::vector<std::string> faults = SchemaErrors(xml);
  if (!faults.empty()) {
    std::vector<KsefProblem> problems;
    for (std::string& fault : faults) problems.push_back({"Invoice", "ksef_schema", std::move(fault)});
    throw KsefRefused(std::move(problems));
  }
  return xml;
}

}  // namespace quorvex::ksef
