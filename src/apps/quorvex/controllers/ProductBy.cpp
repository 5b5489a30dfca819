/*
 * Searches products by a piece of their name, checking the limit before the name, so a request
 * with both wrong hears only about the limit.
 */
#include "apps/quorvex/controllers/ProductBy.h"

#include "apps/quorvex/controllers/lookup.h"
#include "apps/quorvex/models/catalogue_queries.h"
#include "controllers/generic.h"

namespace quorvex::program {

void ProductBy(http::Context& ctx) {
  LogLine("Product by");
  const std::string name = ctx.Query("name");
  const auto limit = LookupLimit(ctx);
  // An omitted limit has already become the default, so no value here means text that is not a
  // number.
  if (!limit) {
    controllers::SendStatusText(ctx, "Limit must be the number type.");
    return;
  }
  if (name.empty()) {
    controllers::SendStatusText(ctx, "Specify name of product");
    return;
  }
  try {
    controllers::SendData(ctx, models::FindProducts(initializers::DB(), name, *limit));
  } catch (const std::exception& e) {
    controllers::SendReadFailure(ctx, e);
  }
}

}  // namespace quorvex::program
