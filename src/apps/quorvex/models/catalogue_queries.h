#pragma once
// Look-ups in the buyer and product catalogues, as the invoice form's suggestions use them.

#include <cstdint>
#include <string>
#include <vector>

#include "apps/quorvex/models/customer.h"
#include "apps/quorvex/models/product.h"
#include "platform/storage/database.h"

namespace quorvex::models {

// The live customers whose NIP contains `nip` and whose name contains `name` (an empty text matches
// all; % and _ in the texts are wildcards), at most `limit`. A row that cannot be read is left out.
std::vector<Customer> FindCustomers(storage::Database& db, const std::string& nip, const std::string& name,
                                    int64_t limit);

// The live products whose name contains `name` (% and _ are wildcards), at most `limit`. A row that
// cannot be read is left out.
std::vector<Product> FindProducts(storage::Database& db, const std::string& name, int64_t limit);

// The buyer an invoice names, looked up by its NIP (by its name when it has none); nothing when there is
// none or the look-up fails.
std::optional<Customer> FindBuyer(storage::Connection& connection, const std::string& nip,
                                  const std::string& name);
// The product of that name; nothing when there is none or the look-up fails.
std::optional<Product> FindProductNamed(storage::Connection& connection, const std::string& name);
// Sets the catalogue price of the product `id`.
void SetProductPrice(storage::Connection& tx, uint64_t id, const money::Decimal& price);

}  // namespace quorvex::models
