#include "apps/quorvex/controllers/InvoiceList.h"

#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/invoice_queries.h"
#include "apps/quorvex/models/payments.h"
#include "controllers/generic.h"

namespace quorvex::program {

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
    // "lines=0": the invoices without their lines, for a list that shows only the invoices' own fields.
    storage::Connection connection = initializers::DB().Acquire();
    invoices = models::ListInvoices(connection, controllers::ListQuery<models::Invoice>(ctx),
                                    ctx.Query("lines") != "0");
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
  const models::InvoiceListing listing =
      models::FilterByPayment(std::move(invoices), filter, models::Today());
  std::vector<int64_t> years;
  try {
    storage::Connection connection = initializers::DB().Acquire();
    years = models::InvoiceYears(connection);
  } catch (const std::exception&) {
    years.clear();
  }
  // The list is written as text straight away: a year of ten thousand invoices would otherwise be
  // built as a JSON tree many times the size of its text.
  std::string data;
  data.reserve(listing.invoices.size() * 1536);
  data += '[';
  const models::CustomDate today = models::Today();
  for (std::size_t i = 0; i < listing.invoices.size(); ++i) {
    if (i > 0) data += ',';
    models::AppendJson(data, listing.invoices[i], today);
  }
  data += ']';
  controllers::SendList(ctx, std::move(data),
                        nlohmann::json{{"years", years}, {"owed", listing.owed.String()}}, unreadable);
}

}  // namespace quorvex::program
