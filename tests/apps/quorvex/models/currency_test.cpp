/*
 * Checks how an invoice in a foreign currency gets its VAT in złoty, how a złoty invoice sheds its
 * exchange data, and which currency data is refused. Each test builds an invoice in memory with
 * invoiceIn and passes it to ApplyCurrency, which changes it in place, or to CheckCurrency, which
 * returns the failures. No database is involved. The last test looks only at the head of the
 * currency list.
 */
#include "apps/quorvex/models/currency.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex::models {
namespace {

using money::Decimal;

// The price is text so that it becomes an exact decimal; the rate is the VAT percentage.
struct Line {
  const char* price;
  double rate;
};

// A null rate leaves ExchangeRate unset, while the rate's date is set in every case. Each line has
// quantity 1, so its net value equals its price.
Invoice invoiceIn(const char* currency, const char* rate, const std::vector<Line>& lines) {
  Invoice inv;
  inv.InvoiceVat = true;
  inv.Currency = currency;
  if (rate != nullptr) inv.ExchangeRate = Decimal::FromString(rate);
  inv.ExchangeRateDate = CustomDate::FromYMD(2026, 3, 6);
  for (const Line& l : lines) {
    InvoiceItem item;
    item.ProductName = "p";
    item.Unit = "szt";
    item.Quantity = 1;
    item.Price = Decimal::FromString(l.price);
    item.VatRate = l.rate;
    inv.Items.push_back(item);
  }
  return inv;
}

// VAT per rate in the currency, each converted and rounded to the grosz, then summed.
TEST(Currency, ConvertsEachRatesVatToTheGroszThenSums) {
  // For two rates: 23.00 × 4.2512 gives 97.78 and 0.62 × 4.2512 gives 2.64, together 100.42. For
  // the half grosz: 2.30 × 4.25 = 9.775, which becomes 9.78. Expected texts carry no trailing
  // zeros, hence "230" and "12.4".
  struct Case {
    const char* name;
    const char* currency;
    const char* rate;
    std::vector<Line> lines;
    const char* vat;
    const char* vatPln;
  } cases[] = {
      {"one rate", "EUR", "4.2512", {{"1000.00", 23}}, "230", "977.78"},
      {"half a grosz rounds away from zero", "EUR", "4.25", {{"10.00", 23}}, "2.3", "9.78"},
      // Converting the sum (22.62 × 4.2512 = 100.41) would lose the grosz each rate rounds up.
      {"two rates: each converted, not their sum",
       "EUR",
       "4.2512",
       {{"100.00", 23}, {"7.77", 8}},
       "23.62",
       "100.42"},
      {"dollars", "USD", "3.9876", {{"12.34", 23}, {"3.33", 8}}, "3.11", "12.4"},
      {"rate with six decimals", "JPY", "0.025437", {{"100000", 23}}, "23000", "585.05"},
      {"zloty: the VAT itself", "PLN", nullptr, {{"100.00", 23}, {"7.77", 8}}, "23.62", "23.62"},
      {"lower case code", "eur", "4.2512", {{"1000.00", 23}}, "230", "977.78"},
  };
  for (const Case& c : cases) {
    Invoice inv = invoiceIn(c.currency, c.rate, c.lines);
    ApplyCurrency(inv);
    // The invoice's own VAT stays in its currency; only VatPln holds the converted amount.
    EXPECT_EQ(ComputeInvoiceTotals(inv).VAT.String(), c.vat) << c.name;
    EXPECT_EQ(inv.VatPln.String(), c.vatPln) << c.name;
  }
}

TEST(Currency, ZlotyKeepsNoRate) {
  // A blank code means złoty, so the rate, date, table and manual mark given here must all be
  // cleared.
  Invoice inv = invoiceIn(" ", "4.2512", {{"10", 23}});
  inv.ExchangeTable = "045/A/NBP/2026";
  inv.ExchangeRateManual = true;
  ApplyCurrency(inv);
  EXPECT_EQ(inv.Currency, "PLN");
  EXPECT_FALSE(inv.ExchangeRate.IsSet());
  EXPECT_FALSE(inv.ExchangeRateDate.IsSet());
  EXPECT_EQ(inv.ExchangeTable, "");
  EXPECT_FALSE(inv.ExchangeRateManual);
}

TEST(Currency, RefusesUnknownCodeAndForeignInvoiceWithoutRate) {
  // A zero or negative rate counts as a missing one and breaks "required". Seven decimals are
  // refused, while the conversion test above works with six.
  struct Case {
    const char* currency;
    const char* rate;
    bool dated;
    std::vector<std::string> failures;  // "field rule"
  } cases[] = {
      {"PLN", nullptr, false, {}},
      {"EUR", "4.2512", true, {}},
      {"EURO", "4.2512", true, {"Invoice.Currency currency"}},
      {"EUR", nullptr, true, {"Invoice.ExchangeRate required"}},
      {"EUR", "0", true, {"Invoice.ExchangeRate required"}},
      {"EUR", "-4.1", true, {"Invoice.ExchangeRate required"}},
      {"EUR", "4.1234567", true, {"Invoice.ExchangeRate decimals"}},
      {"USD", "3.98", false, {"Invoice.ExchangeRateDate required"}},
  };
  for (const Case& c : cases) {
    Invoice inv = invoiceIn(c.currency, c.rate, {{"1", 23}});
    // invoiceIn has already set a date, so the undated cases have to remove it.
    if (!c.dated) inv.ExchangeRateDate.Reset();
    std::vector<std::string> got;
    for (const auto& f : CheckCurrency(inv)) got.push_back(f.path + " " + f.rule);
    // The whole list is compared, so an extra failure is caught as well as a missing one.
    EXPECT_EQ(got, c.failures) << c.currency << " " << (c.rate ? c.rate : "-");
  }
}

TEST(Currency, OffersZlotyThenTheCommonCurrenciesFirst) {
  const auto list = Currencies();
  // Guards the begin() + 5 below, which would run past the end of a shorter list.
  ASSERT_GE(list.size(), 5u);
  EXPECT_EQ(std::vector<std::string_view>(list.begin(), list.begin() + 5),
            (std::vector<std::string_view>{"PLN", "EUR", "USD", "GBP", "CHF"}));
}

}  // namespace
}  // namespace quorvex::models
