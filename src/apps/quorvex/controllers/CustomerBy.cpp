/*
 * Answers a customer lookup by checking the query first and touching the database only when a
 * limit and at least one search text are there.
 */
#include "apps/quorvex/controllers/CustomerBy.h"

#include "apps/quorvex/controllers/lookup.h"
#include "apps/quorvex/models/catalogue_queries.h"
#include "controllers/generic.h"

namespace quorvex::program {

void CustomerBy(http::Context& ctx) {
  LogLine("Customer by");
  const std::string nip = ctx.Query("nip");
  const std::string name = ctx.Query("name");
  const auto limit = LookupLimit(ctx);
  // Checked before the search texts, so a request wrong in both ways gets the limit message.
  if (!limit) {
    controllers::SendStatusText(ctx, "Limit must be the number type.");
    return;
  }
  if (nip.empty() && name.empty()) {
    controllers::SendStatusText(ctx, "Specify nip or name");
    return;
  }
  try {
    controllers::SendData(ctx, models::FindCustomers(initializers::DB(), nip, name, *limit));
  } catch (const std::exception& e) {
    controllers::SendReadFailure(ctx, e);
  }
}

}  // namespace quorvex::program
