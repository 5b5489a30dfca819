/*
 * Turns a currency and a day into the exchange rate for that tax point. Both query values are
 * checked first and their errors gathered into one report, so the model is asked only with a
 * foreign currency it knows and a date that parsed. When no rate can be had, the answer still
 * names the day to look up.
 */
#include "apps/quorvex/controllers/ExchangeRate.h"

#include <nlohmann/json.hpp>

#include "apps/quorvex/models/currency.h"
#include "apps/quorvex/models/exchange_rate.h"
#include "controllers/envelope.h"
#include "i18n/i18n.h"
#include "initializers/database.h"
#include "initializers/settings.h"
#include "utils/log.h"

namespace quorvex::program {

void ExchangeRateGet(http::Context& ctx) {
  const std::string currency = models::NormalizedCurrency(ctx.Query("currency"));
  std::vector<validation::ErrorResponse> report;
  // The home currency is refused along with unknown ones. The test runs on the normalized text,
  // which is also what the answer returns.
  if (currency == models::kHomeCurrency || !models::IsKnownCurrency(currency))
    report.push_back({"ExchangeRate.Currency", "currency", ""});
  models::CustomDate date;
  try {
    date = models::CustomDate::Parse(ctx.Query("date"));
  } catch (const std::exception&) {
    report.push_back({"ExchangeRate.Date", "date", "YYYY-MM-DD"});
  }
  // A failed parse leaves the date at its default value, so it must not be used before this check.
  if (!report.empty()) {
    controllers::SendValidationReport(ctx, report);
    return;
  }
  try {
    const models::ExchangeRate rate = models::RateForTaxPoint(initializers::DB(), currency, date);
    ctx.Status(200).SendJSON(nlohmann::json{
        {"currency", currency},
        {"rate", rate.Rate.String()},
        {"date", rate.Day.Text()},
        {"table", rate.Table}}.dump());
  } catch (const models::RateUnavailable& e) {
    LogLine(std::string("exchange rate: ") + e.what());
    const auto settings = initializers::CurrentSettings();
    const std::string text = i18n::Translate(settings->value("Language", std::string("pl")),
                                             "Kurs NBP jest teraz niedostępny, wpisz kurs ręcznie");
    // The day whose rate the law takes is known without NBP: the user types that day's rate.
    ctx.Status(502).SendJSON(
        nlohmann::json{{"message", text}, {"date", models::RateDayFor(date).Text()}}.dump());
  }
}

}  // namespace quorvex::program
