#include "apps/quorvex/controllers/InvoiceList.h"

#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/invoice_queries.h"
#include "controllers/generic.h"

namespace quorvex::app {

void InvoiceList(http::Context& ctx) {
  std::vector<models::Invoice> invoices;
  try {
    invoices = storage::Find<models::Invoice>(initializers::DB(), controllers::ListQuery<models::Invoice>(ctx));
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
  ctx.Status(200).SendJSON(nlohmann::json{{"years", years}, {"data", invoices}}.dump());
}

}  // namespace quorvex::app
