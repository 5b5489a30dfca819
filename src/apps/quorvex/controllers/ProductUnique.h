#pragma once
// GET /api/v1/product/unique: the whole product catalogue for the invoice form's type-ahead search.

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/http/context.h"
#include "platform/money/decimal.h"

namespace quorvex::program {

// One row of the catalogue, under the keys of an invoice line.
struct Result {
  std::string ProductName;
  std::string Unit;
  money::Decimal Price;
  double VatRate = 0;
};

// {"product_name", "unit", "price" (text), "vat_rate" (a number in a string)}
void to_json(nlohmann::json& j, const Result& row);

// Every live product as one row, in the database's order, not merged by name: 200 {"data": [...]}.
// A failed read goes to the error handler as "Error during query".
void ProductDistinctRoute(http::Context& ctx);

}  // namespace quorvex::program
