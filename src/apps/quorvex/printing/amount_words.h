#pragma once
// An amount in Polish words, as printed under an invoice's total ("słownie").

#include <string>
#include <string_view>

#include "platform/money/decimal.h"

namespace quorvex::program {

// The amount rounded to the grosz in words with its currency, as the invoice page shows it:
// 1234.50 → "jeden tysiąc dwieście trzydzieści cztery zł i pięćdziesiąt gr", 3 → "trzy zł",
// 0 → "zero zł", -5 → "minus pięć zł". In another currency (ISO code) its Polish words in the form
// the number takes: 2.05 EUR → "dwa euro i pięć centów", 1 USD → "jeden dolar amerykański", 22 GBP →
// "dwadzieścia dwa funty szterlingi", 5 CHF → "pięć franków szwajcarskich"; a currency without Polish
// words here is named by its code, its hundredths as a fraction: 12.50 CZK → "dwanaście CZK 50/100".
std::string AmountInWords(const money::Decimal& amount, std::string_view currency = "PLN");

}  // namespace quorvex::program
