/*
 * Ties the Product struct to the `products` table by a compile-time description: each entry of
 * kProductRecord joins a member to its JSON key, validation rules, column, declaration and
 * default. RecordOf yields that description for a Product pointer, whose value is not used. The
 * timestamps have an empty JSON key, unlike the fields a client knows.
 */
#pragma once
// Product: one entry of the product catalogue, kept up to date from saved invoices.

#include <optional>
#include <string>

#include "apps/quorvex/models/amount_rules.h"
#include "platform/money/decimal.h"
#include "platform/storage/record.h"

namespace quorvex::models {

// Each member has its entry in kProductRecord, so a change of name or type here has to be carried
// into that table.
struct Product {
  uint64_t ID = 0;
  std::string Name;
  std::string Unit;
  // An exact decimal kept in a text column, which avoids the rounding of a binary fraction.
  money::Decimal Price;  // net unit price
  // Kept apart from VatRate because an exempt product is not the same as one taxed at 0 percent.
  bool Zw = false;       // VAT-exempt
  double VatRate = 0;    // percent
  storage::Timestamp CreatedAt;
  storage::Timestamp UpdatedAt;
  std::optional<storage::Timestamp> DeletedAt;
};

using storage::N;
using storage::S;

// clang-format off
inline constexpr auto kProductRecord = storage::Describe<Product>("Product", "products", {},
    //         field        member               JSON key    (S) rules                column        declaration  default
    storage::F("ID",        &Product::ID,        "ID",       N, "",                   "id",         "integer"),
    storage::F("Name",      &Product::Name,      "name",     N, "required,min=3",     "name",       "text"),
    storage::F("Unit",      &Product::Unit,      "unit",     N, "required",           "unit",       "text"),
    storage::F("Price",     &Product::Price,     "price",    N, kPriceRules,          "price",      "text"),
    storage::F("Zw",        &Product::Zw,        "zw",       N, "",                   "zw",         "numeric", "false"),
    storage::F("VatRate",   &Product::VatRate,   "vat_rate", S, kVatRateRules,        "vat_rate",   "real", "0.000000"),
    storage::F("CreatedAt", &Product::CreatedAt, "",         N, "",                   "created_at", "datetime"),
    storage::F("UpdatedAt", &Product::UpdatedAt, "",         N, "",                   "updated_at", "datetime"),
    storage::F("DeletedAt", &Product::DeletedAt, "",         N, "",                   "deleted_at", "datetime"));
// clang-format on

constexpr const auto& RecordOf(const Product*) { return kProductRecord; }

// nlohmann::json finds these two by argument-dependent lookup, so they must stay in the namespace
// of Product.
void to_json(nlohmann::json& j, const Product& record);
void from_json(const nlohmann::json& j, Product& record);

}  // namespace quorvex::models
