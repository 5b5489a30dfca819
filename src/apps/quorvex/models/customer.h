/*
 * Ties a plain struct to its table and its JSON form through one descriptor. A row of
 * kCustomerRecord binds a member to its JSON key, validation rules, column and column type;
 * RecordOf gives generic code that descriptor from the type alone, through a pointer it never
 * reads. Invoice::BeforeSave fills the table: when FindBuyer finds nobody for the invoice's CNip
 * and CName, it builds a Customer from the buyer's fields and inserts it.
 */
#pragma once
// Customer: one entry of the buyer catalogue, filled from saved invoices and edited directly.

#include <optional>
#include <string>

#include "platform/storage/record.h"

namespace quorvex::models {

// A new member needs a row in kCustomerRecord as well, or it is neither stored nor exchanged.
// Names differ by layer: Address1 is address_1 in JSON but address1 in the table, so a rename in
// one place does not carry over to the others.
struct Customer {
  uint64_t ID = 0;
  bool NaturalPerson = false;
  // Carries no rule, so a buyer without a number is accepted; Name is the one required field.
  std::string Nip;  // tax identification number
  std::string Name;
  // Checked as an e-mail address only when it is not empty (omitempty).
  std::string Email;
  std::string Phone;
  std::string Address1;
  std::string Address2;
  std::string Postcode;
  std::string Town;
  std::string Country;
  std::string Bank;
  std::string Account;
  bool Active = false;  // not exchanged; every row gets true by its default
  storage::Timestamp CreatedAt;
  storage::Timestamp UpdatedAt;
  std::optional<storage::Timestamp> DeletedAt;
  std::string Number;  // the seller's own number of this customer (NrKlienta)
};

using storage::N;
using storage::S;

// clang-format off
inline constexpr auto kCustomerRecord = storage::Describe<Customer>("Customer", "customers", {},
    //         field            member                     JSON key          (S) rules              column            declaration default
    storage::F("ID",            &Customer::ID,            "ID",             N, "",                 "id",             "integer"),
    storage::F("NaturalPerson", &Customer::NaturalPerson, "natural_person", N, "",                 "natural_person", "numeric"),
    storage::F("Nip",           &Customer::Nip,           "nip",            N, "",                 "nip",            "text"),
    storage::F("Name",          &Customer::Name,          "name",           N, "required",         "name",           "text"),
    storage::F("Email",         &Customer::Email,         "email",          N, "omitempty,email",  "email",          "text"),
    storage::F("Phone",         &Customer::Phone,         "phone",          N, "",                 "phone",          "text"),
    storage::F("Address1",      &Customer::Address1,      "address_1",      N, "max=512",          "address1",       "text"),
    storage::F("Address2",      &Customer::Address2,      "address_2",      N, "max=512",          "address2",       "text"),
    storage::F("Postcode",      &Customer::Postcode,      "postcode",       N, "",                 "postcode",       "text"),
    storage::F("Town",          &Customer::Town,          "town",           N, "",                 "town",           "text"),
    storage::F("Country",       &Customer::Country,       "country",        N, "",                 "country",        "text"),
    storage::F("Bank",          &Customer::Bank,          "bank",           N, "",                 "bank",           "text"),
    storage::F("Account",       &Customer::Account,       "account",        N, "",                 "account",        "text"),
    storage::F("Active",        &Customer::Active,        "",               N, "",                 "active",         "numeric", "true"),
    storage::F("CreatedAt",     &Customer::CreatedAt,     "",               N, "",                 "created_at",     "datetime"),
    storage::F("UpdatedAt",     &Customer::UpdatedAt,     "",               N, "",                 "updated_at",     "datetime"),
    storage::F("DeletedAt",     &Customer::DeletedAt,     "",               N, "",                 "deleted_at",     "datetime"),
    storage::F("Number",        &Customer::Number,        "customer_number", N, "max=256",         "customer_number", "text"));
// clang-format on

constexpr const auto& RecordOf(const Customer*) { return kCustomerRecord; }

// nlohmann::json finds this pair by argument-dependent lookup, so both must stay in Customer's
// namespace with these signatures.
void to_json(nlohmann::json& j, const Customer& record);
// Fills an object that already exists: get<Customer>() default-constructs one first, so Customer
// must keep its default constructor.
void from_json(const nlohmann::json& j, Customer& record);

}  // namespace quorvex::models
