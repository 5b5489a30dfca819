#include "apps/quorvex/controllers/ProductBy.h"

#include "apps/quorvex/controllers/lookup.h"
#include "apps/quorvex/models/product.h"
#include "controllers/generic.h"

namespace quorvex::app {

void ProductBy(http::Context& ctx) {
  LogLine("Product by");
  const std::string name = ctx.Query("name");
  const auto limit = LookupLimit(ctx);
  if (!limit) {
    controllers::SendStatusText(ctx, "Limit must be the number type.");
    return;
  }
  if (name.empty()) {
    controllers::SendStatusText(ctx, "Specify name of product");
    return;
  }
  const storage::Query query("`products`.`name` LIKE ?", {ContainsPattern(name)}, "", *limit);
  try {
    storage::SkipUnreadableRows skipped;  // a row that cannot be read is left out (and logged)
    controllers::SendData(ctx, storage::Find<models::Product>(initializers::DB(), query));
  } catch (const std::exception& e) {
    controllers::SendReadFailure(ctx, e);
  }
}

}  // namespace quorvex::app
