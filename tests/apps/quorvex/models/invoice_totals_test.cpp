#include "apps/quorvex/models/invoice_totals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex::models {
namespace {

using money::Decimal;

struct Line {
  float quantity;
  const char* price;
  float rate;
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

TEST(InvoiceTotals, ComputesExactSumsRoundedOncePerTotal) {
  struct Case {
    const char* name;
    bool vat;
    std::vector<Line> lines;
    const char *subtotal, *vatTotal, *total;
  } cases[] = {
      {"gross rounded from its own exact sum", true, {{1.5f, "3.33", 23}}, "5", "1.15", "6.14"},
      {"two rates", true, {{2, "10.10", 23}, {1, "5.55", 8}}, "25.75", "5.09", "30.84"},
      {"plain invoice has no VAT", false, {{1, "100", 23}, {2, "10", 8}}, "120", "0", "120"},
      {"zw line counts at 0", true, {{1, "100", 23, true}}, "100", "0", "100"},
      {"no lines", true, {}, "0", "0", "0"},
      {"half away from zero", true, {{1, "0.025", 0}, {1, "-0.03", 0}}, "-0.01", "0", "-0.01"},
      {"quantity read as its shortest text", true, {{0.1f, "3", 23}}, "0.3", "0.07", "0.37"},
      {"23/8/5/0", true, {{1, "100", 23}, {1, "100", 8}, {1, "100", 5}, {1, "100", 0}}, "400", "36", "436"},
  };
  for (const auto& c : cases) {
    InvoiceTotals t = ComputeInvoiceTotals(invoiceOf(c.vat, c.lines));
    EXPECT_EQ(t.Subtotal.String(), c.subtotal) << c.name;
    EXPECT_EQ(t.VAT.String(), c.vatTotal) << c.name;
    EXPECT_EQ(t.Total.String(), c.total) << c.name;
  }
}

TEST(InvoiceTotals, KeepsExemptAndZeroRatedLinesInSeparateGroups) {
  InvoiceTotals t = ComputeInvoiceTotals(invoiceOf(true, {{1, "10", 0}, {2, "5", 23, true}, {1, "1.5", 23}, {1, "4", 0}}));
  ASSERT_EQ(t.Groups.size(), 3u);
  EXPECT_EQ(t.Groups[0].Rate, 0.0f);
  EXPECT_FALSE(t.Groups[0].Exempt);
  EXPECT_EQ(t.Groups[0].Net.String(), "14");
  EXPECT_EQ(t.Groups[1].Rate, 0.0f);
  EXPECT_TRUE(t.Groups[1].Exempt);
  EXPECT_EQ(t.Groups[1].Net.String(), "10");
  EXPECT_EQ(t.Groups[2].Rate, 23.0f);
  EXPECT_EQ(t.Groups[2].Vat.String(), "0.345");  // exact: groups are never rounded
}

TEST(InvoiceTotals, PlainInvoiceCountsEveryLineAsExempt) {
  InvoiceTotals t = ComputeInvoiceTotals(invoiceOf(false, {{1, "10", 23}, {1, "5", 8}}));
  ASSERT_EQ(t.Groups.size(), 1u);
  EXPECT_TRUE(t.Groups[0].Exempt);
  EXPECT_EQ(t.Groups[0].Net.String(), "15");
  EXPECT_TRUE(t.Groups[0].Vat.IsZero());
}

}  // namespace
}  // namespace quorvex::models
