#pragma once
// Automatic invoice numbers. A pattern holds {n} (the sequence), and may hold {YYYY}, {YY}, {MM} and
// free text: "{n}/{YYYY}" gives "7/2026". The sequence restarts each year, or each month when the
// pattern holds {MM}; the next number is one more than the highest sequence already used in that
// period, so a gap left by a removed invoice is never filled silently.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/quorvex/models/customDate.h"
#include "apps/quorvex/models/invoice_kind.h"

namespace quorvex::storage {
class Connection;
}

namespace quorvex::models {

inline constexpr std::string_view kDefaultNumbering = "{n}/{YYYY}";
inline constexpr std::string_view kDefaultProformaNumbering = "PRO/{n}/{YYYY}";

// Whether the pattern can number invoices: {n} exactly once, and no brace but those of the four
// tokens.
bool IsNumberingPattern(std::string_view pattern);

// The number of the given sequence for an invoice dated `date`.
std::string FormatInvoiceNumber(std::string_view pattern, int64_t sequence, const CustomDate& date);

// The sequence of `number` when the pattern makes it for the period of `date` (the year, or the
// month with {MM}); nothing when it does not fit the pattern.
std::optional<int64_t> SequenceOf(std::string_view pattern, std::string_view number, const CustomDate& date);

// The pattern of the profile (the settings row), the default when none is set or it is unusable.
std::string NumberingPattern(storage::Connection& connection);

// The next number for an invoice dated `date` by the profile's pattern, looking at the invoices
// dated in the same period, removed ones included (a number once used is not given again). Call it
// inside the write that stores the number, so that two saves cannot take the same one.
std::string NextInvoiceNumber(storage::Connection& connection, const CustomDate& date);

// The pattern a document of `kind` is numbered by: the invoices' (VAT), the corrections' or the
// proformas' pattern of the settings, each the default when none is set or it is unusable. Each kind
// is a series of its own as long as the patterns tell their numbers apart.
std::string NumberingPatternOf(storage::Connection& connection, InvoiceKind kind);

// The next number for a document of `kind` dated `date` (NextNumber by NumberingPatternOf).
std::string NextNumberOf(storage::Connection& connection, InvoiceKind kind, const CustomDate& date);

// The same for any pattern: the next number by `pattern` (one that IsNumberingPattern accepts).
std::string NextNumber(storage::Connection& connection, const std::string& pattern, const CustomDate& date);

}  // namespace quorvex::models
