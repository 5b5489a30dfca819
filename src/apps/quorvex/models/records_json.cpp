// JSON forms of the five records, generated from their tables; an invoice adds its payment and issue
// state, which no request body sets.
#include <algorithm>
#include <optional>
#include <vector>

#include "apps/quorvex/ksef/connection.h"
#include "apps/quorvex/mail/account.h"
#include "apps/quorvex/models/correction.h"
#include "apps/quorvex/models/currency.h"
#include "apps/quorvex/models/customer.h"
#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/payments.h"
#include "apps/quorvex/models/product.h"
#include "apps/quorvex/models/settings.h"
#include "platform/storage/record_json.h"
#include "platform/storage/record_json_text.h"

namespace quorvex::models {

#define QUORVEX_RECORD_JSON(Type)                                                              \
  void to_json(nlohmann::json& j, const Type& record) { storage::WriteRecordJson(j, record); } \
  void from_json(const nlohmann::json& j, Type& record) { storage::ReadRecordJson(j, record); }

QUORVEX_RECORD_JSON(Product)
QUORVEX_RECORD_JSON(Customer)
QUORVEX_RECORD_JSON(InvoiceItem)

#undef QUORVEX_RECORD_JSON

// The settings never carry the KSeF token nor the mail password: they say whether one is set.
void to_json(nlohmann::json& j, const Settings& record) {
  storage::WriteRecordJson(j, record);
  j["ksef_token_set"] = ksef::TokenIsSet();
  j["smtp_password_set"] = mail::PasswordIsSet();
}
void from_json(const nlohmann::json& j, Settings& record) { storage::ReadRecordJson(j, record); }

namespace {

// The payment and issue state that an invoice's JSON adds to its table's fields: put(key, value) for
// each, in this order.
template <class Put>
void putState(const Invoice& record, const CustomDate& today, Put&& put) {
  put("paid_amount", record.PaidAmount.IsSet() ? record.PaidAmount.String() : std::string("0"));
  put("paid_date", record.PaidDate);
  put("due_date", DueDate(record));
  put("payment_state", std::string(PaymentStateName(PaymentStateOf(record, today))));
  put("days_overdue", DaysOverdue(record, today));
  put("issued_at", record.IssuedAt);
  put("ksef_state", std::string(KsefStateText(record.KsefState)));
  put("ksef_number", record.KsefNumber);
  put("ksef_sent_at", record.KsefSentAt);
  put("ksef_error", record.KsefError);
  put("ksef_problem", record.KsefProblem);
  put("ksef_verify_url", record.KsefVerifyUrl);
  put("ksef_upo", record.KsefHasUpo);
  put("ksef_offline_mode", std::string(OfflineModeText(record.KsefOfflineMode)));
  put("ksef_deadline", record.KsefDeadline);
  put("ksef_verify_url_cert", record.KsefVerifyUrlCert);
  put("kind", std::string(KindText(record.Kind)));
  if (record.EffectiveTotal) put("effective_total", record.EffectiveTotal->String());
  put("vat_pln", ShownVatPln(record));
  // Null, not "0", for an invoice without a rate (one in złoty): the JSON reads back as it was.
  const bool rated = record.ExchangeRate.IsSet() && !record.ExchangeRate.IsZero();
  put("exchange_rate", rated ? std::optional<std::string>(record.ExchangeRate.String()) : std::nullopt);
  // A proforma and the invoice made from it (models/proforma.h): null when there is none.
  const auto link = [](uint64_t id) {
    return id ? std::optional<int64_t>(static_cast<int64_t>(id)) : std::nullopt;
  };
  put("proforma_id", link(record.ProformaID));
  put("made_invoice_id", link(record.MadeInvoiceID));
  if (!IsCorrection(record)) return;
  put("corrected_id", static_cast<int64_t>(record.CorrectedID));
  put("correction_reason", record.CorrectionReason);
  put("correction_type", record.CorrectionType);
  put("corrected_number", record.CorrectedNumber);
  put("corrected_date", record.CorrectedDate);
}

}  // namespace

void to_json(nlohmann::json& j, const Invoice& record) {
  storage::WriteRecordJson(j, record);
  putState(record, Today(),
           [&](const char* key, const auto& value) { storage::json_detail::write(j[key], value, false); });
}

bool IsInvoiceJsonKey(std::string_view key) {
  if (key.empty()) return false;  // the fields that never appear in JSON have an empty key
  // The state's keys, as putState puts them for the invoice that has them all: a correction whose
  // total has been corrected.
  static const std::vector<std::string> stateKeys = [] {
    Invoice every;
    every.Kind = InvoiceKind::Correction;
    every.EffectiveTotal = money::Decimal::Zero();
    std::vector<std::string> keys;
    putState(every, CustomDate{}, [&](const char* name, const auto&) { keys.emplace_back(name); });
    return keys;
  }();
  if (std::find(stateKeys.begin(), stateKeys.end(), key) != stateKeys.end()) return true;
  bool found = false;
  storage::ForEachField<Invoice>([&](const auto& field) { found = found || field.info.json == key; });
  return found;
}

void AppendJson(std::string& out, const Invoice& record, const CustomDate& today,
                std::span<const std::string> keys) {
  auto keep = [&](std::string_view key) {
    return keys.empty() || std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  // The rate comes with the state (putState), which writes an absent one as empty.
  storage::AppendRecordJson(out, record,
                            [&](std::string_view key) { return key != "exchange_rate" && keep(key); });
  out.pop_back();  // the closing brace: the state follows
  bool first = out.back() == '{';
  putState(record, today, [&](const char* key, const auto& value) {
    if (!keep(key)) return;
    if (!first) out += ',';
    first = false;
    storage::json_text::AppendString(out, key);
    out += ':';
    storage::json_text::Append(out, value, false);
  });
  out += '}';
}

void from_json(const nlohmann::json& j, Invoice& record) { storage::ReadRecordJson(j, record); }

}  // namespace quorvex::models
