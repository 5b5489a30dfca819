// The statements of the exchange-rate cache (models/exchange_rate.h).
#include "apps/quorvex/models/exchange_rate.h"
#include "platform/storage/query.h"

namespace quorvex::models {

std::optional<ExchangeRate> KeptRate(storage::Connection& connection, std::string_view currency,
                                     const CustomDate& day) {
  // The day is compared in its text form, the one BindValue stores. Ordering by id makes the
  // earliest row win if there are several.
  auto found = storage::Find<ExchangeRate>(
      connection, storage::Query("`currency` = ? AND `day` = ?", {std::string(currency), day.Text()}, "id"));
  if (found.empty()) return std::nullopt;
  return found.front();
}

void KeepRate(storage::Connection& tx, ExchangeRate rate) {
  // Looked up again inside the write's transaction, because another caller may have kept this rate
  // during the fetch.
  if (KeptRate(tx, rate.Currency, rate.Day)) return;
  rate.ID = 0;
  storage::Insert(tx, rate);
}

}  // namespace quorvex::models
