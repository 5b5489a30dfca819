#pragma once
// Invoices for the tests that save many of them: a valid body for the API with chosen lines, and the
// totals the program must store for it, worked out independently of the program's own computation.

#include <string>
#include <vector>

namespace quorvex::testing {

struct SampleLine {
  std::string name;
  std::string quantity;  // decimal text that a 32-bit float holds exactly
  std::string price;
  std::string vatRate;  // "23", "8", "0"
};

struct SampleTotals {
  std::string net, vat, gross;  // decimal texts, rounded to 2 places
};

// A VAT invoice dated `date` (YYYY-MM-DD) with the number and lines, as the JSON body of a save.
std::string SampleInvoiceJson(const std::string& number, const std::string& date,
                              const std::vector<SampleLine>& lines);

// A few lines whose amounts vary with `seed`.
std::vector<SampleLine> SampleLines(int seed, int count);

// Net, VAT and gross of a VAT invoice with these lines: line nets to the grosz, VAT rounded once per rate.
SampleTotals ExpectedTotals(const std::vector<SampleLine>& lines);

// Whether two decimal texts hold the same number ("12.5" and "12.50").
bool SameAmount(const std::string& a, const std::string& b);

}  // namespace quorvex::testing
