// The sort parser of the list queries: any "sort" text gives an ORDER BY made only of the table's
// own column names and ASC/DESC, or ListQueryError. Nothing of the input may reach the SQL otherwise.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/list_query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view sort(reinterpret_cast<const char*>(data), size);
  static const std::vector<std::string_view> columns = {"id", "name", "invoice_date", "invoice_number",
                                                        "updated_at"};
  std::string order;
  try {
    order = quorvex::storage::OrderByText(sort, "invoices", columns);
  } catch (const quorvex::storage::ListQueryError&) {
    return 0;
  }
  // Every term is `invoices`.`<column>` with an optional direction.
  std::size_t start = 0;
  while (start <= order.size()) {
    std::size_t end = order.find(',', start);
    std::string_view term(order.data() + start, (end == std::string::npos ? order.size() : end) - start);
    bool known = false;
    for (auto column : columns) {
      std::string base = "`invoices`.`" + std::string(column) + "`";
      if (term == base || term == base + " ASC" || term == base + " DESC" || term == base + " asc" ||
          term == base + " desc") {
        known = true;
      }
    }
    if (!known) __builtin_trap();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return 0;
}
