#pragma once
// An amount in Polish words, as printed under an invoice's total ("słownie").

#include <string>

#include "platform/money/decimal.h"

namespace quorvex::program {

// The amount rounded to the grosz in words with its currency, as the invoice page shows it:
// 1234.50 → "jeden tysiąc dwieście trzydzieści cztery zł i pięćdziesiąt gr", 3 → "trzy zł",
// 0 → "zero zł", -5 → "minus pięć zł".
std::string AmountInWords(const money::Decimal& amount);

}  // namespace quorvex::program
