/*
 * Opens the database with the schemas of the models, repairs the KSeF states copied onto
 * corrections and loads the settings. The order matters: the repair and the settings both need the
 * open connection. A failed connection ends the process, while a failed repair is only logged.
 */
#include "apps/quorvex/database.h"

#include <cstdio>
#include <cstdlib>

#include "apps/quorvex/models/correction.h"
#include "apps/quorvex/models/customer.h"
#include "apps/quorvex/models/exchange_rate.h"
#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/ksef_document.h"
#include "apps/quorvex/models/ksef_submission.h"
#include "apps/quorvex/models/outgoing_mail.h"
#include "apps/quorvex/models/product.h"
#include "apps/quorvex/models/received_invoice.h"
#include "apps/quorvex/models/receiving_point.h"
#include "apps/quorvex/models/settings.h"
#include "initializers/database.h"
#include "initializers/settings.h"
#include "platform/storage/query.h"
#include "utils/log.h"

namespace quorvex::program {

void ConnectDatabase(const std::string& path) {
  using namespace models;
  try {
    initializers::ConnectToDB(
        path,
        {storage::SchemaOf<Settings>(), storage::SchemaOf<Product>(), storage::SchemaOf<Customer>(),
         storage::SchemaOf<Invoice>(), storage::SchemaOf<InvoiceItem>(), storage::SchemaOf<KsefDocument>(),
         storage::SchemaOf<models::KsefSubmission>(), storage::SchemaOf<models::OutgoingMail>(),
         storage::SchemaOf<models::ExchangeRate>(), storage::SchemaOf<models::ReceivedInvoice>(),
         storage::SchemaOf<models::ReceivingPoint>()},
        [](storage::Database& db) {
          // The callback gets the database as an argument and inserts a first settings record. Its
          // own catch keeps a failed insert from reaching the outer one, which would end the
          // program.
          Settings seed;
          seed.Name = "Test";
          try {
            storage::Insert(db, seed);
          } catch (const std::exception&) {
            // A missing seed row leaves the pages with empty settings.
          }
        });
  } catch (const std::exception& e) {
    // Written to stderr before leaving with code 2; std::exit does not return, so the code below
    // can rely on a connection.
    std::fprintf(stderr, "%s\n", e.what());
    std::exit(2);
  }
  try {
    // Zero corrections changed means nothing to report, so the log line appears only for a real
    // change.
    if (const int forgotten = ForgetCopiedKsefStates(initializers::DB())) {
      LogLine("KSeF: " + std::to_string(forgotten) +
              " correction(s) showed the KSeF state of the invoice they correct and are now unsent");
    }
  } catch (const std::exception& e) {
    // The corrections keep what they show; nothing else depends on it.
    LogLine(std::string("KSeF: the corrections' states were not checked: ") + e.what());
  }
  // Outside both try blocks, so an exception from loading goes to the caller.
  initializers::LoadSettings<Settings>();
}

}  // namespace quorvex::program
