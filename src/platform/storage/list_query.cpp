/*
 * Turns a list request's sort value and year filter into SQL text. OrderByText cuts the sort value
 * at commas and emits the caller's table and column spellings, never the request's own. Both
 * builders throw instead of returning partial text.
 */
#include "platform/storage/list_query.h"

#include <fmt/format.h>

#include <cctype>

namespace quorvex::storage {
namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // std::tolower is undefined for negative char values, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string OrderByText(std::string_view sort, std::string_view table,
                        const std::vector<std::string_view>& columns) {
  std::string out;
  std::string_view rest = sort;
  for (;;) {
    // At the last term npos takes the whole rest; "name," leaves an empty term, which matches no
    // column.
    const std::size_t comma = rest.find(',');
    const std::string_view term = rest.substr(0, comma);
    const std::size_t blank = term.find(' ');
    const std::string_view name = term.substr(0, blank);
    std::string direction;
    if (blank != std::string_view::npos) {
      // Everything after the first blank, so "name  desc" yields " desc" and is rejected.
      const std::string_view word = term.substr(blank + 1);
      if (sameIgnoringCase(word, "asc")) {
        direction = " ASC";
      } else if (sameIgnoringCase(word, "desc")) {
        direction = " DESC";
      } else {
        throw ListQueryError(fmt::format("invalid sort term \"{}\"", term));
      }
    }
    std::string_view column;
    for (std::string_view c : columns) {
      if (sameIgnoringCase(c, name)) column = c;
    }
    if (column.empty()) throw ListQueryError(fmt::format("invalid sort term \"{}\"", term));
    if (!out.empty()) out += ",";
    out += fmt::format("`{}`.`{}`{}", table, column, direction);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

std::string YearConditionText(std::string_view table, const std::vector<std::string_view>& columns) {
  for (std::string_view c : columns) {
    // strftime gives text, so an integer bound here would equal no row.
    if (c == "invoice_date") return fmt::format("strftime('%Y', `{}`.`invoice_date`) = ?", table);
  }
  throw ListQueryError(fmt::format("no such column: invoice_date in table {}", table));
}

}  // namespace quorvex::storage
