/*
 * Builds invoice bodies and works out, independently of the server, the totals they should lead
 * to. The same lines from SampleLines can go into both SampleInvoiceJson and ExpectedTotals, and
 * SameAmount then compares the results with the amounts answered. Quantities, prices and rates
 * stay decimal strings throughout, and sums use Decimal rather than floating point.
 */
#include "support/invoice_samples.h"

#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>

#include "platform/money/decimal.h"

namespace quorvex::testing {

using money::Decimal;

std::string SampleInvoiceJson(const std::string& number, const std::string& date,
                              const std::vector<SampleLine>& lines) {
  // Made an array explicitly so that an invoice without lines sends [] and not null.
  nlohmann::json items = nlohmann::json::array();
  for (const auto& l : lines) {
    items.push_back({{"product_name", l.name},
                     {"unit", "szt."},
                     {"quantity", l.quantity},
                     {"price", l.price},
                     {"zw", false},
                     {"vat_rate", l.vatRate}});
  }
  nlohmann::json j = {
      {"invoice_vat", "true"},
      {"invoice_date", date},
      {"sell_date", date},
      {"invoice_town", "Kraków"},
      {"invoice_number", number},
      {"c_name", "Odbiorca sp. z o.o."},
      {"c_postcode", "30-001"},
      {"c_town", "Kraków"},
      {"c_address_1", "ul. Długa 1"},
      {"c_nip", "5260250274"},
      {"me_name", "Wystawca"},
      {"me_postcode", "00-001"},
      {"me_town", "Warszawa"},
      {"me_address_1", "ul. Krótka 2"},
      {"me_nip", "1234563218"},
      {"payment_type", "1"},
      {"due_payment_days", "14"},
      {"items", items},
  };
  return j.dump();
}

std::vector<SampleLine> SampleLines(int seed, int count) {
  static const char* rates[] = {"23", "8", "5", "0"};
  std::vector<SampleLine> lines;
  for (int i = 0; i < count; ++i) {
    // The same seed gives the same lines. Seed 1 and i 0 give k = 7: "Towar 7", quantity 8.5,
    // price 8.07, rate "0". Keep seed and count small and not negative, since k % 4 indexes rates.
    int k = seed * 7 + i * 13;
    lines.push_back({fmt::format("Towar {}", k % 50), fmt::format("{}.5", 1 + k % 9),
                     fmt::format("{}.{:02}", 1 + k % 997, k % 100), rates[k % 4]});
  }
  return lines;
}

SampleTotals ExpectedTotals(const std::vector<SampleLine>& lines) {
  std::map<std::string, Decimal> byRate;
  for (const auto& l : lines) {
    // The program's rule: each line's net to the grosz, each rate's VAT rounded once.
    auto amount = (Decimal::FromString(l.price) * Decimal::FromString(l.quantity)).Round(2);
    // emplace leaves an existing sum alone, so a repeated rate is added below. For example, nets
    // of 10 and 20 at 23 plus 50 at 8 give VAT 6.90 + 4.00 = 10.90, net 80 and gross 90.90.
    auto [it, fresh] = byRate.emplace(l.vatRate, amount);
    if (!fresh) it->second += amount;
  }
  Decimal net = Decimal::Zero(), vat = Decimal::Zero();
  for (const auto& [rate, sum] : byRate) {
    net += sum;
    vat += (sum * Decimal::FromString(rate)).Div(Decimal::FromInt(100), 2);
  }
  return {net.String(), vat.String(), (net + vat).String()};
}

bool SameAmount(const std::string& a, const std::string& b) {
  try {
    return Decimal::FromString(a) == Decimal::FromString(b);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace quorvex::testing
