// JSON forms of the five records, generated from their tables.
#include "apps/quorvex/models/customer.h"
#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/product.h"
#include "apps/quorvex/models/settings.h"
#include "platform/storage/record_json.h"

namespace quorvex::models {

#define QUORVEX_RECORD_JSON(Type)                                                                  \
  void to_json(nlohmann::json& j, const Type& record) { storage::WriteRecordJson(j, record); }  \
  void from_json(const nlohmann::json& j, Type& record) { storage::ReadRecordJson(j, record); }

QUORVEX_RECORD_JSON(Settings)
QUORVEX_RECORD_JSON(Product)
QUORVEX_RECORD_JSON(Customer)
QUORVEX_RECORD_JSON(InvoiceItem)
QUORVEX_RECORD_JSON(Invoice)

#undef QUORVEX_RECORD_JSON

}  // namespace quorvex::models
