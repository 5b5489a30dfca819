/*
 * Normalizes and checks an invoice's currency and converts its VAT to złoty. CheckCurrency only
 * reports, while ApplyCurrency changes the invoice, and both read the code through
 * NormalizedCurrency, so "eur" and "EUR" are treated alike. Conversion goes through VatPlnOf,
 * which takes rate groups and therefore serves the differences of a correction as well as an
 * invoice's own totals.
 */
#include "apps/quorvex/models/currency.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quorvex::models {

using money::Decimal;

namespace {

constexpr std::array<std::string_view, 34> kCurrencies = {
    "PLN", "EUR", "USD", "GBP", "CHF", "AUD", "BGN", "BRL", "CAD", "CLP", "CNY", "CZK",
    "DKK", "HKD", "HUF", "IDR", "ILS", "INR", "ISK", "JPY", "KRW", "MXN", "MYR", "NOK",
    "NZD", "PHP", "RON", "SEK", "SGD", "THB", "TRY", "UAH", "ZAR", "XDR"};

}  // namespace

std::span<const std::string_view> Currencies() { return kCurrencies; }

bool IsKnownCurrency(std::string_view code) {
  return std::find(kCurrencies.begin(), kCurrencies.end(), code) != kCurrencies.end();
}

bool IsForeignCurrency(const Invoice& invoice) {
  return NormalizedCurrency(invoice.Currency) != kHomeCurrency;
}

std::string NormalizedCurrency(std::string_view typed) {
  std::string code;
  for (char c : typed) {
    // Blanks inside the code go too, so " e ur" becomes "EUR". The casts are needed because a
    // negative char is not a valid argument for these functions.
    if (!std::isspace(static_cast<unsigned char>(c)))
      code.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return code.empty() ? std::string(kHomeCurrency) : code;
}

Decimal VatInPln(const Decimal& vat, const Decimal& rate) { return (vat * rate).Round(2); }

Decimal VatPlnOf(const std::vector<RateGroup>& groups, const Invoice& invoice) {
  const bool foreign = IsForeignCurrency(invoice) && invoice.ExchangeRate.IsSet();
  Decimal sum = Decimal::Zero();
  // Each group is rounded before adding, which can differ from converting the sum: two groups with
  // VAT 0.10 at a rate of 4.25 give 0.43 + 0.43 = 0.86, not 0.85.
  for (const RateGroup& g : groups) sum += foreign ? VatInPln(g.Vat, invoice.ExchangeRate) : g.Vat;
  return sum;
}

std::vector<validation::FieldError> CheckCurrency(const Invoice& invoice) {
  std::vector<validation::FieldError> failures;
  const std::string code = NormalizedCurrency(invoice.Currency);
  // An unknown code is the only failure reported; the rules for the rate depend on which currency
  // it is.
  if (!IsKnownCurrency(code)) {
    failures.push_back({"Invoice.Currency", "Currency", "currency", ""});
    return failures;
  }
  if (code == kHomeCurrency) return failures;
  if (!invoice.ExchangeRate.IsSet() || invoice.ExchangeRate.Sign() <= 0) {
    failures.push_back({"Invoice.ExchangeRate", "ExchangeRate", "required", ""});
  } else if (Decimal::FromString(invoice.ExchangeRate.String()).exponent() < -6) {
    // The exponent counts decimals as a negative number: 4.123456 has -6 and passes, 4.1234567 has
    // -7 and fails.
    failures.push_back({"Invoice.ExchangeRate", "ExchangeRate", "decimals", "6"});
  }
  if (!invoice.ExchangeRateDate.IsSet())
    failures.push_back({"Invoice.ExchangeRateDate", "ExchangeRateDate", "required", ""});
  return failures;
}

void ApplyCurrency(Invoice& invoice) {
  invoice.Currency = NormalizedCurrency(invoice.Currency);
  if (invoice.Currency == kHomeCurrency) {
    invoice.ExchangeRate = Decimal();
    invoice.ExchangeRateDate.Reset();
    invoice.ExchangeTable.clear();
    invoice.ExchangeRateManual = false;
  }
  // Comes last because VatPlnOf reads the currency and the rate settled above.
  invoice.VatPln = VatPlnOf(ComputeInvoiceTotals(invoice).Groups, invoice);
}

Decimal ShownVatPln(const Invoice& invoice) {
  if (invoice.VatPln.IsSet()) return invoice.VatPln;
  if (!IsForeignCurrency(invoice) && invoice.VAT.IsSet()) return invoice.VAT;
  // An unset value says the amount is not known, as for a foreign invoice without a stored VatPln.
  return Decimal();
}

}  // namespace quorvex::models
