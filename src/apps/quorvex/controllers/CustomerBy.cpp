#include "apps/quorvex/controllers/CustomerBy.h"

#include "apps/quorvex/controllers/lookup.h"
#include "apps/quorvex/models/customer.h"
#include "controllers/generic.h"

namespace quorvex::app {

void CustomerBy(http::Context& ctx) {
  LogLine("Customer by");
  const std::string nip = ctx.Query("nip");
  const std::string name = ctx.Query("name");
  storage::Query query;
  if (!nip.empty()) {
    query.where = "`customers`.`nip` LIKE ?";
    query.args.emplace_back(ContainsPattern(nip));
  }
  if (!name.empty()) {
    query.where += query.where.empty() ? "" : " AND ";
    query.where += "`customers`.`name` LIKE ?";
    query.args.emplace_back(ContainsPattern(name));
  }
  const auto limit = LookupLimit(ctx);
  if (!limit) {
    controllers::SendStatusText(ctx, "Limit must be the number type.");
    return;
  }
  if (nip.empty() && name.empty()) {
    controllers::SendStatusText(ctx, "Specify nip or name");
    return;
  }
  query.limit = *limit;
  try {
    storage::SkipUnreadableRows skipped;  // a row that cannot be read is left out (and logged)
    controllers::SendData(ctx, storage::Find<models::Customer>(initializers::DB(), query));
  } catch (const std::exception& e) {
    controllers::SendReadFailure(ctx, e);
  }
}

}  // namespace quorvex::app
