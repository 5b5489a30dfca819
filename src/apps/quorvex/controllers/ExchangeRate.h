#pragma once
// GET /api/v1/exchange-rate?currency=EUR&date=YYYY-MM-DD: the exchange rate the VAT of an invoice in that
// currency is converted at when its tax point is that day (models/exchange_rate.h).

#include "platform/http/context.h"

namespace quorvex::program {

// 200 {"currency", "rate", "date", "table"} (rate as NBP's decimal text, date of its table); 400 with the
// validation report for a currency that is not a foreign one the invoices take, or a bad date; 502
// {"message", "date"} when NBP cannot be asked: the message in the interface language, the day whose rate the
// law takes (the editor then takes a rate of that day typed by hand).
void ExchangeRateGet(http::Context& ctx);

}  // namespace quorvex::program
