#pragma once
// Exchange rates for invoices in a foreign currency: the NBP table A mid rate that art. 31a of the VAT act
// takes, that of the last business day before the tax point (weekends and Polish public holidays are not
// business days; platform/clock/business_days.h). A day on which NBP published no table after all (its API
// answers 404) gives way to the business day before it.
//
// Rates are fetched from NBP's public API (https://api.nbp.pl, or QUORVEX_NBP_URL; plain http only to a
// loopback host) and kept in the database: a rate once fetched is never fetched again.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "apps/quorvex/models/customDate.h"
#include "platform/money/decimal.h"
#include "platform/storage/record.h"

namespace quorvex::storage {
class Connection;
class Database;
}  // namespace quorvex::storage

namespace quorvex::models {

// One published mid rate: 1 unit of Currency is Rate złoty, by table Table ("045/A/NBP/2026") of Day.
struct ExchangeRate {
  uint64_t ID = 0;
  std::string Currency;
  CustomDate Day;
  money::Decimal Rate;
  std::string Table;
  storage::Timestamp CreatedAt;
  storage::Timestamp UpdatedAt;
  std::optional<storage::Timestamp> DeletedAt;
};

using storage::N;

// clang-format off
inline constexpr auto kExchangeRateRecord = storage::Describe<ExchangeRate>("ExchangeRate", "exchange_rates", {},
    storage::F("ID",        &ExchangeRate::ID,        "", N, "", "id",         "integer"),
    storage::F("Currency",  &ExchangeRate::Currency,  "", N, "", "currency",   "text"),
    storage::F("Day",       &ExchangeRate::Day,       "", N, "", "day",        "DATE"),
    storage::F("Rate",      &ExchangeRate::Rate,      "", N, "", "rate",       "numeric"),
    storage::F("Table",     &ExchangeRate::Table,     "", N, "", "table_no",   "text"),
    storage::F("CreatedAt", &ExchangeRate::CreatedAt, "", N, "", "created_at", "datetime"),
    storage::F("UpdatedAt", &ExchangeRate::UpdatedAt, "", N, "", "updated_at", "datetime"),
    storage::F("DeletedAt", &ExchangeRate::DeletedAt, "", N, "", "deleted_at", "datetime"));
// clang-format on

constexpr const auto& RecordOf(const ExchangeRate*) { return kExchangeRateRecord; }

// NBP could not be asked, or answered something other than a rate or "no table that day".
class RateUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The rate of `day` as NBP publishes it; nothing when NBP has no table for that day (404). Throws
// RateUnavailable otherwise.
using RateSource =
    std::function<std::optional<ExchangeRate>(std::string_view currency, const CustomDate& day)>;

// The base address of NBP's API: QUORVEX_NBP_URL without a trailing slash, or https://api.nbp.pl. Throws
// RateUnavailable for an address that is neither https nor http to a loopback host.
std::string NbpBase();
// Asks NBP's API (GET {base}/api/exchangerates/rates/A/{code}/{YYYY-MM-DD}/?format=json) for the mid rate of
// `day`: rates[0].mid, effectiveDate and no of its answer.
std::optional<ExchangeRate> FetchNbpRate(std::string_view currency, const CustomDate& day);

// The day whose table art. 31a takes for a tax point: the last business day before it.
CustomDate RateDayFor(const CustomDate& taxPoint);

// The rate for an invoice in `currency` whose tax point is `taxPoint`: from the database when it was fetched
// before, else from `source`, then kept. Steps back a business day at a time (at most ten) past days without
// a table. Throws RateUnavailable when the source fails or finds no table at all.
ExchangeRate RateForTaxPoint(storage::Database& db, std::string_view currency, const CustomDate& taxPoint,
                             const RateSource& source = FetchNbpRate);

// The statements (exchange_rate_queries.cpp): the kept rate of that currency and day, and keeping one (a
// second keeping of the same day's rate is a no-op).
std::optional<ExchangeRate> KeptRate(storage::Connection& connection, std::string_view currency,
                                     const CustomDate& day);
void KeepRate(storage::Connection& tx, ExchangeRate rate);

}  // namespace quorvex::models
