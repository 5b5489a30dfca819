#pragma once
// The VAT rates an invoice line may carry: those of the VAT act, today's and the historic ones that
// corrections of older invoices still name, with the days they applied. A new rate is a change of this
// table, with its date. Exempt sales ("zw") are lines marked exempt, not a rate; the program makes no
// lines outside the act's scope ("np") nor under reverse charge ("oo").

#include <string_view>

#include "platform/money/decimal.h"

namespace quorvex::models {

struct VatRateEntry {
  std::string_view percent;
  std::string_view from;   // first day, "" since before the program's dates
  std::string_view until;  // last day, "" while in force
};

inline constexpr VatRateEntry kVatRates[] = {
    {"23", "2011-01-01", ""},
    {"8", "2011-01-01", ""},
    {"5", "2011-01-01", ""},
    {"0", "", ""},
    {"4", "", ""},  // flat-rate passenger taxi services
    {"22", "", "2010-12-31"},
    {"7", "", "2010-12-31"},
    {"3", "", "2010-12-31"},
};

// Whether the rate, in percent, is one of the table's.
bool IsVatRate(const money::Decimal& percent);

}  // namespace quorvex::models
