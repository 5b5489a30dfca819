#include "apps/quorvex/controllers/InvoiceList.h"

#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/invoice_queries.h"
#include "apps/quorvex/models/payments.h"
#include "controllers/generic.h"

namespace quorvex::app {

void InvoiceList(http::Context& ctx) {
  const std::string status = ctx.Query("status");
  const auto filter = models::ParsePaymentFilter(status);
  if (!status.empty() && !filter) {
    controllers::SendReadFailure(ctx, storage::ListQueryError("invalid status: " + status));
    return;
  }
  models::InvoiceListing listing;
  try {
    listing = models::FilterByPayment(
        storage::Find<models::Invoice>(initializers::DB(), controllers::ListQuery<models::Invoice>(ctx)), filter,
        models::Today());
  } catch (const std::exception& e) {
    controllers::SendReadFailure(ctx, e);
    return;
  }
  std::vector<int64_t> years;
  try {
    storage::Connection connection = initializers::DB().Acquire();
    years = models::InvoiceYears(connection);
  } catch (const std::exception&) {
    years.clear();
  }
  ctx.Status(200).SendJSON(
      nlohmann::json{{"years", years}, {"data", listing.invoices}, {"owed", listing.owed.String()}}.dump());
}

}  // namespace quorvex::app
