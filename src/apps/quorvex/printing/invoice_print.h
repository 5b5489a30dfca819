#pragma once
// The invoice as printed: the values of its print view (the template "invoice-print"), formatted as
// the invoice page shows them, and the document information of its PDF.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "apps/quorvex/models/invoice.h"
#include "platform/money/decimal.h"

namespace quorvex::program {

// The template that draws the print view.
inline constexpr const char* kInvoicePrintTemplate = "invoice-print";

// An amount as the pages show it: "1234,50 zł", "12 345,50 zł" (groups of thousands from five
// digits up and the currency after a non-breaking space, as Polish notation has it), "-0,05 zł"; in
// another currency its code takes the place of "zł": "1234,50 EUR".
std::string PrintedMoney(const money::Decimal& amount, std::string_view currency = "PLN");

// A bank account as printed, in groups of four: "61109010140000071219812874" → "61 1090 1014 0000 0712
// 1981 2874" (a Polish number: two check digits first), "PL61109010…" → "PL61 1090 …".
std::string PrintedAccount(std::string_view account);

// A date as the pages show it: "2024-03-05" → "5.03.2024"; an absent date gives "".
std::string PrintedDate(const models::CustomDate& date);

// A VAT rate as printed: 23 → "23 %", 8.5 → "8,5 %", an exempt line "zw".
std::string PrintedRate(double rate, bool exempt);

// The print view's values under "Invoice": number, dates, both parties, the lines with their net and
// gross values, one row per VAT rate, the totals with the gross amount in words, the payment and the
// annotation. Texts stay raw: the template escapes them.
nlohmann::json InvoicePrintValues(const models::Invoice& invoice);

// The footer of every printed page in the document language: "strona <pageNumber> z <totalPages>",
// where the browser fills the two elements.
std::string PageFooterTemplate(const std::string& documentLanguage);

}  // namespace quorvex::program
