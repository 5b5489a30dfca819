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

}  // namespace quorvex::models
