/*
 * Reads the products and sends them as rows with the keys of an invoice line.
 */
#include "apps/quorvex/controllers/ProductUnique.h"

#include "apps/quorvex/models/product.h"
#include "controllers/generic.h"
#include "platform/money/decimal_json.h"
#include "platform/storage/record_json.h"

namespace quorvex::program {

// nlohmann finds this function by the argument's type when a list of rows is turned into JSON, so
// it must stay in the namespace of Result.
void to_json(nlohmann::json& j, const Result& row) {
  j = nlohmann::json{{"product_name", row.ProductName},
                     {"unit", row.Unit},
                     {"price", row.Price},
                     {"vat_rate", storage::json_detail::FloatText(row.VatRate)}};
}

void ProductDistinctRoute(http::Context& ctx) {
  std::vector<models::Product> products;
  try {
    storage::SkipUnreadableRows skipped;  // a row that cannot be read is left out (and logged)
    products = storage::Find<models::Product>(initializers::DB());
  } catch (const std::exception& e) {
    LogLine(e.what());
    // The cause stays in the log, and the error handler gets only this general text.
    throw std::runtime_error("Error during query");
  }
  std::vector<Result> rows;
  rows.reserve(products.size());
  // The texts are moved out, so "products" must not be used after this loop.
  for (auto& p : products) rows.push_back(Result{std::move(p.Name), std::move(p.Unit), p.Price, p.VatRate});
  controllers::SendData(ctx, rows);
}

}  // namespace quorvex::program
