#pragma once
// Settings: the owner's preferences (VAT feature, interface language) and company data; row 1 is the
// one the program uses.

#include <optional>
#include <string>

#include "platform/storage/record.h"

namespace quorvex::models {

struct Settings {
  uint64_t ID = 0;
  std::optional<bool> FeatureVat;
  std::string Language;
  std::string InvoiceLanguage;
  std::string InvoiceCurrency;
  std::string Name;
  std::string Email;
  std::string Phone;
  std::string Address1;
  std::string Address2;
  std::string Postcode;
  std::string Town;
  storage::Timestamp CreatedAt;
  storage::Timestamp UpdatedAt;
  std::optional<storage::Timestamp> DeletedAt;

  // The interface language code: "pl", "en" or "ua".
  const std::string& Lang() const { return Language; }
};

using storage::N;
using storage::S;

inline constexpr auto kSettingsRecord = storage::Describe<Settings>("Settings", "settings", {},
    //         field              member                       JSON key            (S) rules column              declaration default
    storage::F("ID",              &Settings::ID,              "ID",               N, "", "id",               "integer"),
    storage::F("FeatureVat",      &Settings::FeatureVat,      "feature_vat",      S, "", "feature_vat",      "numeric", "true"),
    storage::F("Language",        &Settings::Language,        "feature_language", N, "", "language",         "text", "\"pl\""),
    storage::F("InvoiceLanguage", &Settings::InvoiceLanguage, "invoice_language", N, "", "invoice_language", "text", "\"pl\""),
    storage::F("InvoiceCurrency", &Settings::InvoiceCurrency, "invoice_currency", N, "", "invoice_currency", "text", "\"PLN\""),
    storage::F("Name",            &Settings::Name,            "name",             N, "", "name",             "text"),
    storage::F("Email",           &Settings::Email,           "email",            N, "", "email",            "text"),
    storage::F("Phone",           &Settings::Phone,           "phone",            N, "", "phone",            "text"),
    storage::F("Address1",        &Settings::Address1,        "address_1",        N, "", "address1",         "text"),
    storage::F("Address2",        &Settings::Address2,        "address_2",        N, "", "address2",         "text"),
    storage::F("Postcode",        &Settings::Postcode,        "postcode",         N, "", "postcode",         "text"),
    storage::F("Town",            &Settings::Town,            "town",             N, "", "town",             "text"),
    storage::F("CreatedAt",       &Settings::CreatedAt,       "",                 N, "", "created_at",       "datetime"),
    storage::F("UpdatedAt",       &Settings::UpdatedAt,       "",                 N, "", "updated_at",       "datetime"),
    storage::F("DeletedAt",       &Settings::DeletedAt,       "",                 N, "", "deleted_at",       "datetime"));

constexpr const auto& RecordOf(const Settings*) { return kSettingsRecord; }

void to_json(nlohmann::json& j, const Settings& record);
void from_json(const nlohmann::json& j, Settings& record);

}  // namespace quorvex::models
