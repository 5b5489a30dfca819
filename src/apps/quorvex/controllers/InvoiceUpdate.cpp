/*
 * Stores an invoice sent in the request and maps the three outcomes of models::UpdateInvoice to
 * answers. The report is filled by that call and read only when the outcome is Invalid.
 */
#include "apps/quorvex/controllers/InvoiceUpdate.h"

#include "apps/quorvex/models/invoice_update.h"
#include "controllers/generic.h"

namespace quorvex::program {

void InvoiceUpdate(http::Context& ctx) {
  models::Invoice invoice = controllers::BindRecord<models::Invoice>(ctx);
  // The path decides which invoice is written: an id in the body is overwritten.
  invoice.ID = static_cast<uint64_t>(http::ParseId(ctx));
  std::vector<validation::ErrorResponse> report;
  switch (models::UpdateInvoice(initializers::DB(), invoice, report)) {
    case models::UpdateOutcome::Invalid:
      controllers::SendValidationReport(ctx, report);
      return;
    case models::UpdateOutcome::NoRowAffected:
      controllers::SendPlainNotFound(ctx, controllers::kNoRecordAffected);
      return;
    case models::UpdateOutcome::Written:
      controllers::SendData(ctx, invoice);
      return;
  }
}

}  // namespace quorvex::program
