/*
 * Reads the last invoice and sends it in the data envelope. An empty result arrives as
 * RecordNotFound, which must be caught before std::exception to become a 404 and not a read
 * failure.
 */
#include "apps/quorvex/controllers/InvoiceLast.h"

#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/invoice_queries.h"
#include "controllers/generic.h"

namespace quorvex::program {

void InvoiceLast(http::Context& ctx) {
  try {
    const auto invoice = models::LastInvoice(initializers::DB());
    controllers::SendData(ctx, invoice);
  } catch (const storage::RecordNotFound&) {
    controllers::SendPlainNotFound(ctx, controllers::kRecordNotFound);
  } catch (const std::exception& e) {
    controllers::SendReadFailure(ctx, e);
  }
}

}  // namespace quorvex::program
