#include "apps/quorvex/models/invoice_queries.h"

#include <set>

#include "platform/storage/query.h"

namespace quorvex::models {

std::vector<int64_t> InvoiceYears(storage::Connection& connection) {
  std::vector<int64_t> years;
  auto statement = connection.Prepare(
      "SELECT DISTINCT CAST(strftime('%Y', `invoice_date`) AS INTEGER) FROM `invoices` "
      "WHERE strftime('%Y', `invoice_date`) IS NOT NULL");
  while (statement->executeStep()) years.push_back(statement->getColumn(0).getInt64());
  return years;
}

std::vector<Invoice> ListInvoices(storage::Connection& connection, const storage::Query& query, bool withLines) {
  if (withLines) return storage::Find<Invoice>(connection, query);
  std::vector<Invoice> invoices;
  storage::Scan<Invoice>(connection, query, [&](Invoice&& invoice) { invoices.push_back(std::move(invoice)); });
  return invoices;
}

std::vector<InvoiceItem> LiveInvoiceLines(storage::Connection& connection, uint64_t invoiceId) {
  return storage::Find<InvoiceItem>(
      connection, storage::Query("`invoice_items`.`invoice_id` = ?", {static_cast<int64_t>(invoiceId)},
                                 "`invoice_items`.`id`"));
}

std::vector<size_t> ForeignLinePositions(storage::Connection& connection, uint64_t invoiceId,
                                         const std::vector<InvoiceItem>& items) {
  std::set<uint64_t> own;
  for (const InvoiceItem& line : LiveInvoiceLines(connection, invoiceId)) own.insert(line.ID);
  std::vector<size_t> foreign;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].ID != 0 && own.count(items[i].ID) == 0) foreign.push_back(i);
  }
  return foreign;
}

}  // namespace quorvex::models
