#include "apps/quorvex/database.h"

#include <cstdio>
#include <cstdlib>

#include "apps/quorvex/models/customer.h"
#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/ksef_document.h"
#include "apps/quorvex/models/ksef_submission.h"
#include "apps/quorvex/models/outgoing_mail.h"
#include "apps/quorvex/models/product.h"
#include "apps/quorvex/models/settings.h"
#include "initializers/database.h"
#include "initializers/settings.h"
#include "platform/storage/query.h"

namespace quorvex::program {

void ConnectDatabase(const std::string& path) {
  using namespace models;
  try {
    initializers::ConnectToDB(
        path,
        {storage::SchemaOf<Settings>(), storage::SchemaOf<Product>(), storage::SchemaOf<Customer>(),
         storage::SchemaOf<Invoice>(), storage::SchemaOf<InvoiceItem>(), storage::SchemaOf<KsefDocument>(),
         storage::SchemaOf<models::KsefSubmission>(), storage::SchemaOf<models::OutgoingMail>()},
        [](storage::Database& db) {
          Settings seed;
          seed.Name = "Test";
          try {
            storage::Insert(db, seed);
          } catch (const std::exception&) {
            // A missing seed row leaves the pages with empty settings.
          }
        });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::exit(2);
  }
  initializers::LoadSettings<Settings>();
}

}  // namespace quorvex::program
