/*
 * Finds the rate for a tax point by walking backwards: RateDayFor picks the first candidate day,
 * and each candidate is looked up in the database, then asked of the source, until one gives a
 * rate. The source's two ways of failing steer the walk: an empty result moves it to the previous
 * business day, while RateUnavailable ends it. Only rates are kept, so a day without a table is
 * asked about again next time.
 */
#include "apps/quorvex/models/exchange_rate.h"

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/clock/business_days.h"
#include "platform/http/client.h"
#include "platform/storage/database.h"

namespace quorvex::models {

namespace {

constexpr std::string_view kDefaultNbpBase = "https://api.nbp.pl";
constexpr std::chrono::seconds kTimeout{10};
// Counts the days tried, the first included: the starting day and up to nine steps back. The error
// text in RateForTaxPoint spells the number out and must change with it.
constexpr int kDaysBack = 10;

// Rounds down to the UTC day, before 1970 too, where a truncating cast would land a day late. An
// absent date throws std::logic_error from Moment().
std::chrono::sys_days daysOf(const CustomDate& date) {
  return std::chrono::floor<std::chrono::days>(date.Moment().utc);
}

CustomDate dateOf(std::chrono::sys_days day) {
  const std::chrono::year_month_day ymd{day};
  return CustomDate::FromYMD(static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                             static_cast<unsigned>(ymd.day()));
}

}  // namespace

std::string NbpBase() {
  const char* configured = std::getenv("QUORVEX_NBP_URL");
  // A variable set to an empty string counts as unset.
  std::string base = configured != nullptr && *configured != '\0' ? configured : std::string(kDefaultNbpBase);
  while (base.ends_with("/")) base.pop_back();
  // The slash stripped above is put back for the check, so that it sees a URL with a path.
  if (!http::IsSecureOrLoopback(base + "/")) throw RateUnavailable("NBP is asked over https only: " + base);
  return base;
}

std::optional<ExchangeRate> FetchNbpRate(std::string_view currency, const CustomDate& day) {
  http::ClientRequest request;
  request.url =
      NbpBase() + "/api/exchangerates/rates/A/" + std::string(currency) + "/" + day.Text() + "/?format=json";
  request.headers = {"Accept: application/json"};
  request.timeout = kTimeout;
  http::ClientResponse response;
  try {
    response = http::SendSecure(request);
  } catch (const std::exception& e) {
    throw RateUnavailable(std::string("NBP could not be asked: ") + e.what());
  }
  // Only 404 means "no table that day". Treating another status so would let an outage pass for a
  // holiday, and an older day's rate would be used.
  if (response.status == 404) return std::nullopt;
  if (response.status != 200) throw RateUnavailable("NBP answered " + std::to_string(response.status));
  try {
    const nlohmann::json body = nlohmann::json::parse(response.body);
    const nlohmann::json& first = body.at("rates").at(0);
    ExchangeRate rate;
    rate.Currency = std::string(currency);
    rate.Day = CustomDate::Parse(first.at("effectiveDate").get<std::string>());
    rate.Table = first.at("no").get<std::string>();
    // The mid rate as NBP wrote it, digit for digit: the JSON number's own text.
    const nlohmann::json& mid = first.at("mid");
    // A string is taken by get, since dump() would leave its quotes in the text.
    rate.Rate = money::Decimal::FromString(mid.is_string() ? mid.get<std::string>() : mid.dump());
    if (rate.Rate.Sign() <= 0 || rate.Table.empty()) throw RateUnavailable("NBP answered no usable rate");
    return rate;
  } catch (const RateUnavailable&) {
    // Must stand before the std::exception handler, which would otherwise wrap the "no usable
    // rate" message in a second one.
    throw;
  } catch (const std::exception& e) {
    throw RateUnavailable(std::string("NBP's answer could not be read: ") + e.what());
  }
}

// A Monday tax point gives the Friday before it, or an earlier day if that Friday is a holiday.
CustomDate RateDayFor(const CustomDate& taxPoint) {
  return dateOf(calendar::PreviousBusinessDay(daysOf(taxPoint)));
}

ExchangeRate RateForTaxPoint(storage::Database& db, std::string_view currency, const CustomDate& taxPoint,
                             const RateSource& source) {
  CustomDate day = RateDayFor(taxPoint);
  for (int tried = 0; tried < kDaysBack; ++tried) {
    {
      // The inner block ends the connection's life before the source is asked and before db.Write.
      storage::Connection connection = db.Acquire();
      if (std::optional<ExchangeRate> kept = KeptRate(connection, currency, day)) return *kept;
    }
    // Asked outside any transaction: the network may take seconds, and no write waits for it.
    if (std::optional<ExchangeRate> fetched = source(currency, day)) {
      // Stored in the caller's spelling, whatever the source filled in, so that the next KeptRate
      // with the same arguments finds it.
      fetched->Currency = std::string(currency);
      // Kept under the day asked for, which is the day of its table: NBP answers a day's own table.
      fetched->Day = day;
      db.Write([&](storage::Connection& tx) { KeepRate(tx, *fetched); });
      return *fetched;
    }
    day = dateOf(calendar::PreviousBusinessDay(daysOf(day)));
  }
  throw RateUnavailable("NBP has no table A rate of " + std::string(currency) +
                        " in the ten business days before " + taxPoint.Text());
}

}  // namespace quorvex::models
