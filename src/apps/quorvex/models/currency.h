#pragma once
// The currency of an invoice and the conversion of its VAT to złoty.
//
// Prices and totals are in the invoice's currency (ISO 4217, "PLN" when none is named). An invoice in
// another currency carries the exchange rate its VAT is converted at (the NBP table A mid rate of the
// last business day before the tax point, or a rate the user typed) with the day and number of its
// table. The conversion (docs/currency.md): the VAT of each rate group is computed in the currency
// and rounded to the cent (invoice_totals.h), then multiplied by the exchange rate and rounded to the
// grosz, half away from zero; the VAT in złoty is the sum of the groups' converted VAT.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/invoice_totals.h"
#include "platform/money/decimal.h"
#include "platform/validation/validator.h"

namespace quorvex::models {

inline constexpr std::string_view kHomeCurrency = "PLN";

// The currencies an invoice may be in: złoty, then the common ones (EUR, USD, GBP, CHF), then the rest
// of NBP's table A in alphabetical order: the editor offers them in this order.
std::span<const std::string_view> Currencies();
bool IsKnownCurrency(std::string_view code);
// True for an invoice in a currency other than złoty.
bool IsForeignCurrency(const Invoice& invoice);

// The code as typed, without blanks and in capitals; "PLN" for a blank one.
std::string NormalizedCurrency(std::string_view typed);

// The VAT of one group converted to złoty: vat × rate, rounded to the grosz half away from zero.
money::Decimal VatInPln(const money::Decimal& vat, const money::Decimal& rate);
// The sum of the groups' converted VAT (for złoty: the sum of their VAT).
money::Decimal VatPlnOf(const std::vector<RateGroup>& groups, const Invoice& invoice);

// The currency's failures of an invoice: an unknown code ("currency" on Invoice.Currency); for a
// foreign currency, a missing or non-positive rate, a rate with more than 6 decimals ("decimals"),
// and a missing day of the rate.
std::vector<validation::FieldError> CheckCurrency(const Invoice& invoice);

// Part of every save of an invoice (models/invoice_create.h, invoice_update.h): the code normalized;
// an invoice in złoty keeps no rate; VatPln set from the invoice's lines.
void ApplyCurrency(Invoice& invoice);

// The VAT in złoty as the API and the print show it: the stored VatPln, or, for an invoice in złoty
// stored by an earlier version, its VAT.
money::Decimal ShownVatPln(const Invoice& invoice);

}  // namespace quorvex::models
