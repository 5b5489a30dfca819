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
  std::vector<models::Invoice> invoices;
  storage::SkipUnreadableRows skipped;
  try {
    invoices = storage::Find<models::Invoice>(initializers::DB(), controllers::ListQuery<models::Invoice>(ctx));
  } catch (const std::exception& e) {
    controllers::SendReadFailure(ctx, e);
    return;
  }
  // An invoice with a line that cannot be read is left out as a whole rather than shown without it.
  std::vector<storage::UnreadableRow> unreadable;
  for (const storage::UnreadableRow& row : skipped.Rows()) {
    if (row.parentId == 0) {
      unreadable.push_back(row);
      continue;
    }
    std::erase_if(invoices, [&](const models::Invoice& invoice) {
      return invoice.ID == static_cast<uint64_t>(row.parentId);
    });
    unreadable.push_back({std::string(storage::TableName<models::Invoice>()), row.parentId, 0,
                          "line " + std::to_string(row.id) + ": " + row.reason});
  }
  const models::InvoiceListing listing = models::FilterByPayment(std::move(invoices), filter, models::Today());
  std::vector<int64_t> years;
  try {
    storage::Connection connection = initializers::DB().Acquire();
    years = models::InvoiceYears(connection);
  } catch (const std::exception&) {
    years.clear();
  }
  controllers::SendList(
      ctx, nlohmann::json{{"years", years}, {"data", listing.invoices}, {"owed", listing.owed.String()}}, unreadable);
}

}  // namespace quorvex::app
