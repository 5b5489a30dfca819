#include "apps/quorvex/controllers/InvoiceUpdate.h"

#include <algorithm>

#include "apps/quorvex/models/invoice_queries.h"
#include "controllers/generic.h"
#include "platform/storage/record_text.h"

namespace quorvex::app {

bool containsInvoiceItem(const std::vector<models::InvoiceItem>& items, const models::InvoiceItem& item) {
  return std::any_of(items.begin(), items.end(), [&](const models::InvoiceItem& i) { return i.ID == item.ID; });
}

void InvoiceUpdate(http::Context& ctx) {
  using models::Invoice;
  using models::InvoiceItem;
  const int64_t id = utils::ParseId(ctx);
  Invoice invoice = controllers::BindRecord<Invoice>(ctx);
  invoice.ID = static_cast<uint64_t>(id);

  enum class Outcome { Invalid, Written, NoRowAffected };
  std::vector<utils::ErrorResponse> report;
  const Outcome outcome = initializers::DB().Write([&](storage::Connection& tx) {
    report = utils::ValidateStruct(invoice, &tx);
    if (!report.empty()) return Outcome::Invalid;
    storage::FindByID<Invoice>(tx, invoice.ID);  // must exist and be live
    for (size_t position : models::ForeignLinePositions(tx, invoice.ID, invoice.Items)) {
      report.push_back(utils::ErrorResponse{"Invoice.Items[" + std::to_string(position) + "].ID", "own_line", ""});
    }
    if (!report.empty()) return Outcome::Invalid;

    LogLine("Updating......................................");
    Print("record: " + storage::RecordText(invoice) + "\n");
    if (storage::Update(tx, invoice, invoice, storage::SaveLines::Overwrite) == 0) return Outcome::NoRowAffected;

    std::vector<uint64_t> leftOut;
    for (const InvoiceItem& line : models::LiveInvoiceLines(tx, invoice.ID)) {
      LogLine(storage::RecordText(line));
      if (!containsInvoiceItem(invoice.Items, line)) leftOut.push_back(line.ID);
    }
    if (!leftOut.empty()) {
      LogLine("DELETE INVOICE ITEMS");
      LogLine(std::to_string(leftOut.size()));
      storage::DeleteWhere<InvoiceItem>(
          tx, storage::Query("`invoice_items`.`id` IN (SELECT value FROM json_each(?))", {storage::IdList(leftOut)}));
    }
    return Outcome::Written;
  });

  switch (outcome) {
    case Outcome::Invalid:
      controllers::SendValidationReport(ctx, report);
      return;
    case Outcome::NoRowAffected:
      controllers::SendPlainNotFound(ctx, controllers::kNoRecordAffected);
      return;
    case Outcome::Written:
      controllers::SendData(ctx, invoice);
      return;
  }
}

}  // namespace quorvex::app
