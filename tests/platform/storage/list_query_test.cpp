// The order and year texts of the list queries: only checked column names and ASC/DESC reach the SQL.
#include "platform/storage/list_query.h"

#include <gtest/gtest.h>

#include "apps/quorvex/models/customer.h"
#include "apps/quorvex/models/invoice.h"

namespace quorvex::storage {
namespace {

TEST(OrderBy, CheckedTermsBecomeQuotedColumns) {
  // An empty sort falls back to the latest change first. Column names match in either case and
  // come out as the table spells them; a direction comes out in capitals, and one left out stays
  // out.
  const std::pair<const char*, const char*> cases[] = {
      {"", "`customers`.`updated_at` DESC"},
      {"name", "`customers`.`name`"},
      {"name DESC,ID ASC", "`customers`.`name` DESC,`customers`.`id` ASC"},
      {"NAME desc,id", "`customers`.`name` DESC,`customers`.`id`"},
      {"address1 aSc", "`customers`.`address1` ASC"},
  };
  for (auto [sort, order] : cases) EXPECT_EQ(OrderBy<models::Customer>(sort), order) << sort;
}

TEST(OrderBy, AnythingElseIsRefused) {
  // The grammar has no slack: one space before the direction, none around a comma, nothing after
  // the last term. invoice_date is a column, but of another table, and address_1 is not the
  // spelling address1.
  const char* refused[] = {
      "name;",         "foo DESC",
      "name DESC ",    " name",
      "name  DESC",    "name DOWN",
      "name,",         ",name",
      "name DESC, id", "name; DROP TABLE customers",
      "(SELECT 1)",    "name DESC;DELETE FROM customers",
      "`name`",        "customers.name",
      "invoice_date",  "1",
      "name\tDESC",    "name DESC LIMIT 1",
      "address_1",
  };
  for (const char* sort : refused) {
    EXPECT_THROW(OrderBy<models::Customer>(sort), ListQueryError) << sort;
  }
}

TEST(YearCondition, OnlyTablesWithAnInvoiceDate) {
  // The year stays a bound parameter, so its value never enters the SQL text.
  EXPECT_EQ(YearCondition<models::Invoice>(), "strftime('%Y', `invoices`.`invoice_date`) = ?");
  EXPECT_THROW(YearCondition<models::Customer>(), ListQueryError);
}

}  // namespace
}  // namespace quorvex::storage
