#include "apps/quorvex/printing/invoice_print.h"

#include <fmt/format.h>

#include <algorithm>

#include "apps/quorvex/ksef/qr_code.h"
#include "apps/quorvex/models/currency.h"
#include "apps/quorvex/models/exemption.h"
#include "apps/quorvex/models/invoice_totals.h"
#include "apps/quorvex/models/payments.h"
#include "apps/quorvex/models/proforma.h"
#include "apps/quorvex/printing/amount_words.h"
#include "i18n/i18n.h"
#include "initializers/settings.h"
#include "platform/templates/Escape.h"

namespace quorvex::program {

using nlohmann::json;

namespace {

constexpr const char* kNoBreakSpace = "\u00a0";

// The shortest text of a number with a decimal comma: 8.5 → "8,5", 1234.5678 → "1234,5678".
std::string decimalComma(const money::Decimal& value) {
  std::string text = value.String();
  if (auto point = text.find('.'); point != std::string::npos) text[point] = ',';
  return text;
}

json party(const std::string& name, const std::string& postcode, const std::string& town,
           const std::string& address1, const std::string& address2, const std::string& nip,
           const std::string& country, const std::string& phone, const std::string& email) {
  return {{"Name", name},         {"Postcode", postcode}, {"Town", town},
          {"Address1", address1}, {"Address2", address2}, {"Nip", nip},
          {"Country", country},   {"Phone", phone},       {"Email", email}};
}

// The seller's basis of exempt sales from the settings.
std::string sellerExemptionBasis() {
  const auto settings = initializers::CurrentSettings();
  return settings ? settings->value("ExemptionBasis", std::string()) : std::string();
}

}  // namespace

std::string PrintedAccount(std::string_view account) {
  std::string compact;
  for (char c : account) {
    if (c != ' ' && c != '\t' && c != '-') compact.push_back(c);
  }
  if (compact.empty()) return "";
  // A Polish account number (NRB) is its two check digits, then six groups of four.
  const bool nrb = compact.size() == 26 &&
                   std::all_of(compact.begin(), compact.end(), [](char c) { return c >= '0' && c <= '9'; });
  std::string grouped;
  std::size_t next = nrb ? 2 : 4;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    if (i == next) {
      grouped += ' ';
      next += 4;
    }
    grouped += compact[i];
  }
  return grouped;
}

std::string PrintedMoney(const money::Decimal& amount, std::string_view currency) {
  std::string text = amount.Round(2).String();
  std::string sign;
  if (!text.empty() && text.front() == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  std::string whole = text, fraction;
  if (auto point = text.find('.'); point != std::string::npos) {
    whole = text.substr(0, point);
    fraction = text.substr(point + 1);
  }
  fraction.resize(2, '0');
  if (whole.size() >= 5) {
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      if (i > 0 && (whole.size() - i) % 3 == 0) grouped += kNoBreakSpace;
      grouped += whole[i];
    }
    whole = grouped;
  }
  const bool zloty = currency.empty() || currency == models::kHomeCurrency;
  return sign + whole + "," + fraction + kNoBreakSpace + (zloty ? std::string("zł") : std::string(currency));
}

namespace {

// What the print says of an invoice in a foreign currency: the rate with its day and NBP table (or that
// it was typed by hand) and the VAT in złoty; null for an invoice in złoty.
json currencyValues(const models::Invoice& invoice) {
  if (!models::IsForeignCurrency(invoice)) return nullptr;
  return {{"Code", models::NormalizedCurrency(invoice.Currency)},
          {"Rate", invoice.ExchangeRate.IsSet() ? decimalComma(invoice.ExchangeRate) : std::string()},
          {"Date", PrintedDate(invoice.ExchangeRateDate)},
          {"Table", invoice.ExchangeTable},
          {"Manual", invoice.ExchangeRateManual},
          {"VatPln", PrintedMoney(models::ShownVatPln(invoice))}};
}

}  // namespace

std::string PrintedDate(const models::CustomDate& date) {
  if (!date.IsSet()) return "";
  return fmt::format("{}.{:02}.{}", date.Day(), date.Month(), date.Year());
}

std::string PrintedRate(double rate, bool exempt) {
  if (exempt) return "zw";
  return decimalComma(money::Decimal::FromDouble(rate)) + " %";
}

json InvoicePrintValues(const models::Invoice& invoice) {
  const bool vat = invoice.InvoiceVat.value_or(false);
  const models::InvoiceTotals totals = models::ComputeInvoiceTotals(invoice);
  const std::string currency = models::NormalizedCurrency(invoice.Currency);
  auto PrintedMoney = [&](const money::Decimal& amount) { return program::PrintedMoney(amount, currency); };

  json lines = json::array();
  for (const models::InvoiceItem& item : invoice.Items) {
    money::Decimal net = models::LineNet(item);
    double rate = vat ? models::EffectiveRate(item) : 0;
    lines.push_back({{"Name", item.ProductName},
                     {"Unit", item.Unit},
                     {"Quantity", decimalComma(models::QuantityOf(item))},
                     {"Price", PrintedMoney(item.Price)},
                     {"Rate", PrintedRate(rate, !vat || item.Zw)},
                     {"Net", PrintedMoney(net)},
                     {"Gross", PrintedMoney(net + models::VatOf(net, rate))}});
  }
  json rates = json::array();
  for (const models::RateGroup& group : totals.Groups) {
    rates.push_back({{"Rate", PrintedRate(group.Rate, group.Exempt)},
                     {"Net", PrintedMoney(group.Net)},
                     {"Vat", group.Exempt ? std::string("-") : PrintedMoney(group.Vat)},
                     {"Gross", PrintedMoney(group.Net + group.Vat)}});
  }
  // As on the invoice page: a term for cash and transfer payments, and the bank with a term.
  const bool toBePaid = invoice.PaymentType == 1 || invoice.PaymentType == 2;
  const bool hasTerm = toBePaid && invoice.DuePaymentDays.has_value();
  const bool exemptSale = vat && std::any_of(invoice.Items.begin(), invoice.Items.end(),
                                             [](const models::InvoiceItem& item) { return item.Zw; });
  // The verification code of an invoice on its way to KSeF or in it: its number under the code once
  // KSeF gave one, "OFFLINE" until then.
  json ksefCode;
  if (!invoice.KsefVerifyUrl.empty() && invoice.KsefState != models::KsefState::Rejected) {
    const ksef::QrDrawing qr = ksef::DrawQr(invoice.KsefVerifyUrl);
    ksefCode = {{"Url", invoice.KsefVerifyUrl},
                {"Label", invoice.KsefNumber.empty() ? std::string("OFFLINE") : invoice.KsefNumber},
                {"QrSize", qr.size},
                {"QrPath", qr.path}};
  }
  // KOD II of an offline invoice, signed with the seller's Offline certificate: printed beside KOD I.
  json certificateCode;
  if (!invoice.KsefVerifyUrlCert.empty() && invoice.KsefState != models::KsefState::Rejected) {
    const ksef::QrDrawing qr = ksef::DrawQr(invoice.KsefVerifyUrlCert);
    certificateCode = {{"Url", invoice.KsefVerifyUrlCert},
                       {"Label", "CERTYFIKAT"},
                       {"QrSize", qr.size},
                       {"QrPath", qr.path}};
  }
  json buyer = party(invoice.CName, invoice.CPostcode, invoice.CTown, invoice.CAddress1, invoice.CAddress2,
                     invoice.CNip, invoice.CCountry, invoice.CPhone, invoice.CEmail);
  buyer["Number"] = invoice.CNumber;  // the seller's number of this customer
  return {
      {"Ksef", ksefCode},
      {"KsefCertificate", certificateCode},
      {"Vat", vat},
      // A proforma is titled as one and says it is not an invoice for VAT.
      {"Proforma", models::IsProforma(invoice)},
      {"Number", invoice.InvoiceNumber},
      {"Town", invoice.InvoiceTown},
      {"Date", PrintedDate(invoice.InvoiceDate)},
      {"SellDate", PrintedDate(invoice.SellDate)},
      {"PeriodFrom", invoice.PeriodFrom.IsSet() ? PrintedDate(invoice.PeriodFrom) : std::string()},
      {"PeriodTo", invoice.PeriodTo.IsSet() ? PrintedDate(invoice.PeriodTo) : std::string()},
      {"Seller",
       party(invoice.MeName, invoice.MePostcode, invoice.MeTown, invoice.MeAddress1, invoice.MeAddress2,
             invoice.MeNip, invoice.MeCountry, invoice.MePhone, invoice.MeEmail)},
      {"Buyer", buyer},
      {"Lines", lines},
      {"Rates", rates},
      {"Net", PrintedMoney(totals.Subtotal)},
      {"VatTotal", PrintedMoney(totals.VAT)},
      {"Gross", PrintedMoney(totals.Total)},
      {"InWords", AmountInWords(totals.Total, currency)},
      {"Currency", currencyValues(invoice)},
      {"PaymentType", invoice.PaymentType},
      {"TermDays", hasTerm ? json(*invoice.DuePaymentDays) : json()},
      // The day it is due, by the one rule of the program (models::DueDate).
      {"DueDate", hasTerm ? PrintedDate(models::DueDate(invoice)) : std::string()},
      // What is left to pay: the total (after corrections) less the payments recorded; on a proforma,
      // which nobody owes yet, what it asks to be paid.
      {"ToPay", PrintedMoney(models::IsProforma(invoice) ? totals.Total : models::StillOwed(invoice))},
      {"Paid", invoice.PaidAmount.IsSet() && invoice.PaidAmount.Sign() > 0 ? PrintedMoney(invoice.PaidAmount)
                                                                           : std::string()},
      {"Bank", hasTerm ? invoice.MeBank : std::string()},
      {"Account", hasTerm ? PrintedAccount(invoice.MeAccount) : std::string()},
      {"Annotation", invoice.Annotation},
      // The legal basis of exempt sales: the invoice's own, or (empty) the settings' basis; a VAT
      // invoice's never the small-business exemption (models/exemption.h).
      {"ExemptSale", exemptSale},
      {"ExemptionBasis", invoice.ExemptionBasis},
      {"VatExemptionBasis", vat ? models::ExemptionBasisOf(invoice, sellerExemptionBasis()) : std::string()},
      {"SignatureIssuer", invoice.SignatureIssuer},
      {"SignatureRecipient", invoice.SignatureRecipient},
  };
}

std::string PageFooterTemplate(const std::string& documentLanguage) {
  std::string text = templates::HtmlEscape(i18n::Translate(documentLanguage, "strona {page} z {pages}"));
  auto put = [&text](std::string_view mark, std::string_view element) {
    if (auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), element);
  };
  put("{page}", "<span class=\"pageNumber\"></span>");
  put("{pages}", "<span class=\"totalPages\"></span>");
  // The footer is drawn apart from the page, with no style of its own: it needs a size and its margin.
  return "<div style=\"width: 100%; padding: 0 12mm; box-sizing: border-box; font-family: 'DejaVu Sans', "
         "sans-serif; font-size: 8pt; "
         "text-align: right; color: #444\">" +
         text + "</div>";
}

}  // namespace quorvex::program
