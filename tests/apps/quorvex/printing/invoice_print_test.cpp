/*
 * Pins the texts of a printed invoice: amounts spelled out in Polish, money, dates and rates in
 * figures, and the page footer. The tests hand fixed values to formatting functions and check the
 * returned strings, so letters, spaces and word endings all count. The footer test loads the
 * translations before it asks for a template.
 */
#include "apps/quorvex/printing/invoice_print.h"

#include <gtest/gtest.h>

#include "apps/quorvex/printing/amount_words.h"
#include "i18n/i18n.h"

namespace quorvex::program {
namespace {

// Goes through text so that fractions are exact: "0.005" is precisely half a grosz, which a double
// could not hold.
money::Decimal amount(const char* text) { return money::Decimal::FromString(text); }

// The same words as the invoice page's script gives for these amounts.
TEST(AmountInWords, SaysAmountsAsTheInvoicePageDoes) {
  EXPECT_EQ(AmountInWords(amount("0.00")), "zero zł");
  EXPECT_EQ(AmountInWords(amount("1.01")), "jeden zł i jeden gr");
  EXPECT_EQ(AmountInWords(amount("2.02")), "dwa zł i dwa gr");
  EXPECT_EQ(AmountInWords(amount("5.05")), "pięć zł i pięć gr");
  EXPECT_EQ(AmountInWords(amount("12.15")), "dwanaście zł i piętnaście gr");
  EXPECT_EQ(AmountInWords(amount("21")), "dwadzieścia jeden zł");
  EXPECT_EQ(AmountInWords(amount("111.11")), "sto jedenaście zł i jedenaście gr");
  EXPECT_EQ(AmountInWords(amount("1000.00")), "jeden tysiąc zł");
  EXPECT_EQ(AmountInWords(amount("1001.99")), "jeden tysiąc jeden zł i dziewięćdziesiąt dziewięć gr");
  EXPECT_EQ(AmountInWords(amount("2345.67")),
            "dwa tysiące trzysta czterdzieści pięć zł i sześćdziesiąt siedem gr");
  EXPECT_EQ(AmountInWords(amount("12000.5")), "dwanaście tysięcy zł i pięćdziesiąt gr");
  EXPECT_EQ(AmountInWords(amount("1000000")), "jeden milion zł");
  EXPECT_EQ(AmountInWords(amount("187.22")), "sto osiemdziesiąt siedem zł i dwadzieścia dwa gr");
  EXPECT_EQ(AmountInWords(amount("-5")), "minus pięć zł");
  // Half a grosz rounds up, 0.005 to 0.01. The zł part is said even when it is zero, the grosz
  // part only when it is not.
  EXPECT_EQ(AmountInWords(amount("0.005")), "zero zł i jeden gr");
}

TEST(AmountInWords, NamesForeignCurrenciesInTheFormTheNumberTakes) {
  // Polish picks the noun by the number: one form for 1, a second for endings 2 to 4, a third for
  // the rest. 12 to 14 belong to the third, so 12 gives dolarów but 22 dolary, and 21 gives funtów
  // although it ends in 1. CZK is printed as its code, with the fraction as 50/100.
  struct Case {
    const char* amount;
    const char* currency;
    const char* words;
  } cases[] = {
      {"1", "EUR", "jeden euro"},
      {"2.05", "EUR", "dwa euro i pięć centów"},
      {"1230.01", "EUR", "jeden tysiąc dwieście trzydzieści euro i jeden cent"},
      {"1", "USD", "jeden dolar amerykański"},
      {"3.02", "USD", "trzy dolary amerykańskie i dwa centy"},
      {"12", "USD", "dwanaście dolarów amerykańskich"},
      {"22.22", "USD", "dwadzieścia dwa dolary amerykańskie i dwadzieścia dwa centy"},
      {"21", "GBP", "dwadzieścia jeden funtów szterlingów"},
      {"24.01", "GBP", "dwadzieścia cztery funty szterlingi i jeden pens"},
      {"0.15", "GBP", "zero funtów szterlingów i piętnaście pensów"},
      {"1.04", "CHF", "jeden frank szwajcarski i cztery centymy"},
      {"5", "CHF", "pięć franków szwajcarskich"},
      {"-2", "CHF", "minus dwa franki szwajcarskie"},
      {"12.50", "CZK", "dwanaście CZK 50/100"},
      {"3", "PLN", "trzy zł"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AmountInWords(amount(c.amount), c.currency), c.words) << c.amount << " " << c.currency;
}

TEST(PrintedValues, ShowAmountsDatesAndRatesAsThePagesDo) {
  EXPECT_EQ(PrintedMoney(amount("0")), "0,00\u00a0zł");
  EXPECT_EQ(PrintedMoney(amount("1234.5")), "1234,50\u00a0zł");
  EXPECT_EQ(PrintedMoney(amount("12345.678")), "12\u00a0345,68\u00a0zł");
  EXPECT_EQ(PrintedMoney(amount("1234567")), "1\u00a0234\u00a0567,00\u00a0zł");
  EXPECT_EQ(PrintedMoney(amount("-0.05")), "-0,05\u00a0zł");
  EXPECT_EQ(PrintedDate(models::CustomDate::FromYMD(2024, 3, 5)), "5.03.2024");
  EXPECT_EQ(PrintedDate(models::CustomDate()), "");
  EXPECT_EQ(PrintedRate(23, false), "23 %");
  EXPECT_EQ(PrintedRate(8.5, false), "8,5 %");
  EXPECT_EQ(PrintedRate(0, false), "0 %");
  // The flag wins over the rate: the 23 passed here is not shown.
  EXPECT_EQ(PrintedRate(23, true), "zw");
}

TEST(PrintedValues, PageFooterIsInTheDocumentLanguage) {
  i18n::LoadLanguages();
  const std::string page = R"(<span class="pageNumber"></span>)";
  const std::string pages = R"(<span class="totalPages"></span>)";
  EXPECT_NE(PageFooterTemplate("pl").find("strona " + page + " z " + pages), std::string::npos);
  EXPECT_NE(PageFooterTemplate("en").find("page " + page + " of " + pages), std::string::npos);
  EXPECT_NE(PageFooterTemplate("ua").find("сторінка " + page + " з " + pages), std::string::npos);
}

}  // namespace
}  // namespace quorvex::program
