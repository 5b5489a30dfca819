#include "apps/quorvex/controllers/InvoiceCreate.h"

#include "apps/quorvex/models/invoice_create.h"
#include "apps/quorvex/models/numbering.h"
#include "apps/quorvex/models/payments.h"
#include "controllers/generic.h"

namespace quorvex::program {

void InvoiceCreate(http::Context& ctx) {
  models::Invoice invoice = controllers::BindRecord<models::Invoice>(ctx);
  std::vector<validation::ErrorResponse> report;
  if (models::CreateInvoice(initializers::DB(), invoice, report) == models::CreateOutcome::Invalid) {
    controllers::SendValidationReport(ctx, report);
    return;
  }
  Logf("Invoice {} created", invoice.ID);
  controllers::SendData(ctx, invoice);
}

void InvoiceNextNumber(http::Context& ctx) {
  const std::string text = ctx.Query("date");
  models::CustomDate date = models::Today();
  if (!text.empty()) {
    try {
      date = models::CustomDate::Parse(text);
    } catch (const std::exception&) {
      controllers::SendValidationReport(ctx, {{"NextNumber.Date", "date", "YYYY-MM-DD"}});
      return;
    }
  }
  storage::Connection connection = initializers::DB().Acquire();
  const std::string number = models::NextInvoiceNumber(connection, date);
  ctx.Status(200).SendJSON(nlohmann::json{{"invoice_number", number}}.dump());
}

}  // namespace quorvex::program
