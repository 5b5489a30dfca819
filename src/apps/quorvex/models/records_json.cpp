// JSON forms of the five records, generated from their tables; an invoice adds its payment and issue
// state, which no request body sets.
#include "apps/quorvex/models/customer.h"
#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/payments.h"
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

#undef QUORVEX_RECORD_JSON

void to_json(nlohmann::json& j, const Invoice& record) {
  storage::WriteRecordJson(j, record);
  const CustomDate today = Today();
  j["paid_amount"] = record.PaidAmount.IsSet() ? record.PaidAmount.String() : "0";
  j["paid_date"] = record.PaidDate;
  j["due_date"] = DueDate(record);
  j["payment_state"] = std::string(PaymentStateName(PaymentStateOf(record, today)));
  j["days_overdue"] = DaysOverdue(record, today);
  j["issued_at"] = record.IssuedAt ? nlohmann::json(storage::FormatTimestamp(*record.IssuedAt)) : nlohmann::json();
}

void from_json(const nlohmann::json& j, Invoice& record) { storage::ReadRecordJson(j, record); }

}  // namespace quorvex::models
