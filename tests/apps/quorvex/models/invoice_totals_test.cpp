/*
 * Checks how invoice lines turn into net, VAT and gross totals. Each test writes its lines as
 * short Line rows, invoiceOf builds an Invoice from them, and ComputeInvoiceTotals returns the
 * sums with one group per rate. LineNet is also called directly, since its rounding feeds the
 * other sums. Amounts are compared as text, in which trailing zeros are dropped, so 5.00 is
 * expected as "5".
 */
#include "apps/quorvex/models/invoice_totals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex::models {
namespace {

using money::Decimal;

// The price is text so that it reaches Decimal exactly as written, while quantity and rate are
// doubles like the invoice item's own fields.
struct Line {
  double quantity;
  const char* price;
  double rate;
  bool zw = false;
};

Invoice invoiceOf(bool vat, const std::vector<Line>& lines) {
  Invoice inv;
  inv.InvoiceVat = vat;
  for (const Line& l : lines) {
    InvoiceItem item;
    item.ProductName = "p";
    item.Unit = "szt";
    item.Quantity = l.quantity;
    item.Price = Decimal::FromString(l.price);
    item.VatRate = l.rate;
    item.Zw = l.zw;
    inv.Items.push_back(item);
  }
  return inv;
}

TEST(InvoiceTotals, RoundsEachLineNetAndEachRateVatOnceSoNetPlusVatIsGross) {
  struct Case {
    const char* name;
    bool vat;
    std::vector<Line> lines;
    const char *subtotal, *vatTotal, *total;
  } cases[] = {
      {"1.5 x 3.33 at 23: 5.00 + 1.15 = 6.15", true, {{1.5, "3.33", 23}}, "5", "1.15", "6.15"},
      {"2.5 x 12.50 at 23", true, {{2.5, "12.50", 23}}, "31.25", "7.19", "38.44"},
      {"two rates", true, {{2, "10.10", 23}, {1, "5.55", 8}}, "25.75", "5.09", "30.84"},
      {"VAT of the rate's sum, not of each line",
       true,
       {{1, "0.10", 5}, {1, "0.10", 5}, {1, "0.10", 5}},
       "0.3",
       "0.02",
       "0.32"},
      {"line nets rounded before they are summed",
       true,
       {{0.333, "1", 23}, {0.333, "1", 23}},
       "0.66",
       "0.15",
       "0.81"},
      {"plain invoice has no VAT", false, {{1, "100", 23}, {2, "10", 8}}, "120", "0", "120"},
      {"zw line counts at 0", true, {{1, "100", 23, true}}, "100", "0", "100"},
      {"no lines", true, {}, "0", "0", "0"},
      {"line net half away from zero", true, {{1, "0.025", 0}}, "0.03", "0", "0.03"},
      {"negative line net half away from zero", true, {{1, "-0.025", 0}}, "-0.03", "0", "-0.03"},
      {"four-decimal quantity", true, {{1234.5678, "0.01", 0}}, "12.35", "0", "12.35"},
      {"quantity read as its shortest text", true, {{0.1, "3", 23}}, "0.3", "0.07", "0.37"},
      {"23/8/5/0", true, {{1, "100", 23}, {1, "100", 8}, {1, "100", 5}, {1, "100", 0}}, "400", "36", "436"},
      {"price 0", true, {{3, "0", 23}}, "0", "0", "0"},
  };
  for (const auto& c : cases) {
    InvoiceTotals t = ComputeInvoiceTotals(invoiceOf(c.vat, c.lines));
    EXPECT_EQ(t.Subtotal.String(), c.subtotal) << c.name;
    EXPECT_EQ(t.VAT.String(), c.vatTotal) << c.name;
    EXPECT_EQ(t.Total.String(), c.total) << c.name;
    // Compared as decimals, so the identity must hold to the last digit, with no tolerance.
    EXPECT_EQ(t.Subtotal + t.VAT, t.Total) << c.name;
    for (const RateGroup& g : t.Groups) EXPECT_EQ(g.Vat, g.Vat.Round(2)) << c.name;
  }
}

// Halves move away from zero: 0.3335 x 10 = 3.335 becomes 3.34, and 0.005 becomes 0.01.
TEST(InvoiceTotals, LineNetIsQuantityTimesPriceToTheGrosz) {
  const struct {
    double quantity;
    const char* price;
    const char* net;
  } cases[] = {
      {1.5, "3.33", "5"},
      {2.5, "12.5", "31.25"},
      {0.333, "10", "3.33"},
      {0.3335, "10", "3.34"},
      {1234.5678, "98765.43", "121932619.63"},
      {98765.4321, "1", "98765.43"},
      {1, "0.005", "0.01"},
  };
  for (const auto& c : cases) {
    InvoiceItem item;
    item.Quantity = c.quantity;
    item.Price = Decimal::FromString(c.price);
    EXPECT_EQ(LineNet(item).String(), c.net) << c.quantity << " x " << c.price;
  }
}

// A group is keyed by rate and exemption together. The zw line given with 23 lands in an exempt
// group with rate 0, apart from the taxed 0 % lines, whose 10 and 4 join into 14.
TEST(InvoiceTotals, KeepsExemptAndZeroRatedLinesInSeparateGroups) {
  InvoiceTotals t =
      ComputeInvoiceTotals(invoiceOf(true, {{1, "10", 0}, {2, "5", 23, true}, {1, "1.5", 23}, {1, "4", 0}}));
  ASSERT_EQ(t.Groups.size(), 3u);
  EXPECT_EQ(t.Groups[0].Rate, 0.0);
  EXPECT_FALSE(t.Groups[0].Exempt);
  EXPECT_EQ(t.Groups[0].Net.String(), "14");
  EXPECT_EQ(t.Groups[1].Rate, 0.0);
  EXPECT_TRUE(t.Groups[1].Exempt);
  EXPECT_EQ(t.Groups[1].Net.String(), "10");
  EXPECT_EQ(t.Groups[2].Rate, 23.0);
  EXPECT_EQ(t.Groups[2].Vat.String(), "0.35");  // 1.50 × 23 % = 0.345, rounded once for the rate
}

// With InvoiceVat false the rates 23 and 8 are ignored, so both lines share one group.
TEST(InvoiceTotals, PlainInvoiceCountsEveryLineAsExempt) {
  InvoiceTotals t = ComputeInvoiceTotals(invoiceOf(false, {{1, "10", 23}, {1, "5", 8}}));
  ASSERT_EQ(t.Groups.size(), 1u);
  EXPECT_TRUE(t.Groups[0].Exempt);
  EXPECT_EQ(t.Groups[0].Net.String(), "15");
  EXPECT_TRUE(t.Groups[0].Vat.IsZero());
}

}  // namespace
}  // namespace quorvex::models
