#pragma once
// The list queries the API builds from its query parameters: the order from a "sort" value checked
// against the record's columns, and the filter by the year of the invoice date as a bound value. No
// text from the request ever becomes part of the SQL.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/record.h"

namespace quorvex::storage {

// A "sort" or "year" value that the list cannot use; the message says why.
class ListQueryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The ORDER BY text of a sort value: comma-separated terms, each a column of the table (matched
// without regard to case) optionally followed by one blank and ASC or DESC in any case:
// "name DESC,ID ASC" gives "`customers`.`name` DESC,`customers`.`id` ASC". Throws ListQueryError for
// anything else (an unknown column, an empty term, other blanks or words).
std::string OrderByText(std::string_view sort, std::string_view table,
                        const std::vector<std::string_view>& columns);

// The condition that keeps the rows whose invoice_date lies in a year given as text: the four-digit
// year SQLite's strftime gives equals the bound value. Throws ListQueryError when the table has no
// invoice_date column.
std::string YearConditionText(std::string_view table, const std::vector<std::string_view>& columns);

// The order used when the request gives none: most recently changed first.
inline constexpr std::string_view kDefaultSort = "updated_at desc";

template <DescribedRecord R>
std::string OrderBy(std::string_view sort) {
  return OrderByText(sort.empty() ? kDefaultSort : sort, TableName<R>(), ColumnNames<R>());
}

template <DescribedRecord R>
std::string YearCondition() {
  return YearConditionText(TableName<R>(), ColumnNames<R>());
}

}  // namespace quorvex::storage
