#include "apps/quorvex/controllers/InvoiceList.h"

#include <algorithm>

#include "apps/quorvex/models/correction.h"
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
  const std::string ksef = ctx.Query("ksef");
  const auto ksefFilter = models::ParseKsefFilter(ksef);
  if (!ksef.empty() && !ksefFilter) {
    controllers::SendReadFailure(ctx, storage::ListQueryError("invalid ksef: " + ksef));
    return;
  }
  // "kind=VAT|KOR|PRO": the documents of that kind only.
  const std::string kindText = ctx.Query("kind");
  const std::optional<models::InvoiceKind> kind = models::ParseKind(kindText);
  if (!kindText.empty() && !kind) {
    controllers::SendReadFailure(ctx, storage::ListQueryError("invalid kind: " + kindText));
    return;
  }
  // "fields=ID,total,...": only these keys of each invoice, for a list that shows a few columns.
  std::vector<std::string> fields;
  const std::string wanted = ctx.Query("fields");
  for (std::size_t start = 0; !wanted.empty() && start <= wanted.size();) {
    std::size_t end = wanted.find(',', start);
    if (end == std::string::npos) end = wanted.size();
    std::string key = wanted.substr(start, end - start);
    start = end + 1;
    if (!models::IsInvoiceJsonKey(key)) {
      controllers::SendReadFailure(ctx, storage::ListQueryError("invalid field: " + key));
      return;
    }
    fields.push_back(std::move(key));
  }
  // "limit=N": the first N invoices of the list, for a page that shows its first rows before the rest
  // (the sums and the count are still those of the whole list).
  std::size_t limit = 0;
  const std::string limitText = ctx.Query("limit");
  if (!limitText.empty()) {
    const bool digits =
        limitText.size() <= 6 && limitText.find_first_not_of("0123456789") == std::string::npos;
    limit = digits ? std::stoul(limitText) : 0;
    if (limit == 0) {
      controllers::SendReadFailure(ctx, storage::ListQueryError("invalid limit: " + limitText));
      return;
    }
  }
  std::vector<models::Invoice> invoices;
  storage::SkipUnreadableRows skipped;
  try {
    // "lines=0": the invoices without their lines, for a list that shows only the invoices' own fields.
    storage::Connection connection = initializers::DB().Acquire();
    storage::Query query = controllers::ListQuery<models::Invoice>(ctx);
    if (ksefFilter) models::NarrowToKsef(query, *ksefFilter);
    invoices = models::ListInvoices(connection, query, ctx.Query("lines") != "0", fields);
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
  // "ksef=draft|unsent|queued|sent|rejected|due": the invoices in that state of issue and sending.
  if (ksefFilter) {
    const models::CustomDate today = models::Today();
    std::erase_if(invoices, [&](const models::Invoice& invoice) {
      return !models::MatchesKsef(invoice, *ksefFilter, today);
    });
  }
  if (kind) {
    std::erase_if(invoices, [&](const models::Invoice& invoice) { return invoice.Kind != *kind; });
  }
  models::InvoiceListing listing = models::FilterByPayment(std::move(invoices), filter, models::Today());
  models::GroupCorrections(listing.invoices);
  std::vector<int64_t> years;
  try {
    storage::Connection connection = initializers::DB().Acquire();
    years = models::InvoiceYears(connection);
  } catch (const std::exception&) {
    years.clear();
  }
  // The list is written as text straight away: a year of ten thousand invoices would otherwise be
  // built as a JSON tree many times the size of its text.
  const std::size_t count = listing.invoices.size();
  const std::size_t written = limit > 0 ? std::min(limit, count) : count;
  std::string data;
  data.reserve(written * (fields.empty() ? 1536 : 64 * fields.size()));
  data += '[';
  const models::CustomDate today = models::Today();
  for (std::size_t i = 0; i < written; ++i) {
    if (i > 0) data += ',';
    models::AppendJson(data, listing.invoices[i], today, fields);
  }
  data += ']';
  nlohmann::json owedByCurrency = nlohmann::json::object();
  for (const auto& [currency, owed] : listing.owedByCurrency) owedByCurrency[currency] = owed.String();
  controllers::SendList(ctx, std::move(data),
                        nlohmann::json{{"years", years},
                                       {"owed", listing.owed.String()},
                                       {"owed_by_currency", owedByCurrency},
                                       {"count", count}},
                        unreadable);
}

}  // namespace quorvex::program
