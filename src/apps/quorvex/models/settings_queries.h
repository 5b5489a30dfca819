#pragma once
#include <string>
#include <string_view>
// Writes of the settings row beyond the generic save.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvex::storage {
class Connection;
}

namespace quorvex::models {

// Sets the named text columns of the settings row `id` to "" (inside the caller's transaction); the
// names must be columns of the settings table (std::invalid_argument otherwise).
void ClearSettingsText(storage::Connection& tx, uint64_t id, const std::vector<std::string>& columns);

// The text of the settings row's numbering column `column` ("numbering", "correction_numbering",
// "proforma_numbering"), ""
// when there is no row or no text.
std::string StoredNumberingPattern(storage::Connection& connection, std::string_view column);

}  // namespace quorvex::models
