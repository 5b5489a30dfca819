/*
 * Runs the record functions (Insert, Find, First, FindByID, Update, UpdateColumn, Delete) against
 * a database from the fixture and checks each result twice where it matters: through the typed
 * read and through raw SQL. Records carry state both ways, since Insert fills in the id, defaults
 * and times, and Update changes the model it is given. The later tests put the same calls inside
 * Write, where a check and the insert that depends on it must act as one step.
 */
#include "platform/storage/query.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "apps/quorvex/models/customer.h"
#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/product.h"
#include "apps/quorvex/models/settings.h"
#include "support/storage_fixture.h"

namespace quorvex::storage {
namespace {

using models::Customer;
using models::Product;
using models::Settings;
using money::Decimal;

// The fixture supplies db_ and the helpers Scalar, which gives a query's value as text, and
// TypeOf, which gives the storage type of a column in one row.
class StorageQuery : public testing::StorageTest {};

TEST_F(StorageQuery, InsertWritesColumnDefaultsBackIntoTheRecord) {
  Settings settings;
  settings.Name = "Firma";
  Insert(*db_, settings);
  EXPECT_EQ(settings.ID, 1u);
  EXPECT_EQ(settings.FeatureVat, true);
  EXPECT_EQ(settings.Language, "pl");
  EXPECT_EQ(settings.InvoiceLanguage, "pl");
  EXPECT_EQ(settings.InvoiceCurrency, "PLN");
  EXPECT_FALSE(settings.CreatedAt.IsZero());
  // Both times come from one moment, so a row that was never changed can be told by their
  // equality.
  EXPECT_EQ(settings.CreatedAt, settings.UpdatedAt);

  // Read again from the table: the defaults must be in the row, not just in the record in memory.
  Settings read = FindByID<Settings>(*db_, 1);
  EXPECT_EQ(read.FeatureVat, true);
  EXPECT_EQ(read.Language, "pl");
  EXPECT_EQ(read.InvoiceCurrency, "PLN");
  EXPECT_FALSE(read.DeletedAt.has_value());

  Settings off;
  off.FeatureVat = false;  // present and false: not a zero value
  off.Language = "en";
  Insert(*db_, off);
  EXPECT_EQ(FindByID<Settings>(*db_, off.ID).FeatureVat, false);
  EXPECT_EQ(Scalar("SELECT language FROM settings WHERE id = 2"), "en");

  Customer customer;
  customer.Name = "Jan";
  // A plain bool cannot tell false from unset, so Insert takes this as a zero value and the column
  // default, true, wins in the record and in the row. The optional FeatureVat above can hold a
  // false that lasts.
  customer.Active = false;
  Insert(*db_, customer);
  EXPECT_TRUE(customer.Active);
  EXPECT_TRUE(FindByID<Customer>(*db_, customer.ID).Active);
}

TEST_F(StorageQuery, StoredFormsOfValues) {
  Product product;
  product.Name = "Nit";
  product.Price = Decimal::FromString("12.50");
  product.VatRate = 0.1f;
  product.Zw = true;
  Insert(*db_, product);
  EXPECT_EQ(TypeOf("products", "price", product.ID), "text");
  // The amount is stored as text in its shortest form, so 12.50 loses its last zero.
  EXPECT_EQ(Scalar("SELECT price FROM products"), "12.5");
  EXPECT_EQ(Scalar("SELECT zw FROM products"), "1");
  EXPECT_EQ(TypeOf("products", "vat_rate", product.ID), "real");
  // 0.1f widened to a double is about 0.1000000015, which is not the double 0.1, so SQL finds them
  // unequal. Narrowed back to float on reading, it is exactly 0.1f again.
  EXPECT_EQ(Scalar("SELECT vat_rate = CAST(0.1 AS REAL) FROM products"), "0");  // the float, widened
  EXPECT_EQ(FindByID<Product>(*db_, product.ID).VatRate, 0.1f);

  std::string created = Scalar("SELECT created_at FROM products");
  // 2025-05-09 11:21:38.5127406+02:00: local time, fraction without trailing zeros, zone offset.
  EXPECT_TRUE(
      std::regex_match(created, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d*[1-9])?[+-]\d\d:\d\d)")))
      << created;
  // The stored fraction must be fine enough to give back the very instant that Insert put in the
  // record.
  EXPECT_EQ(FindByID<Product>(*db_, product.ID).CreatedAt, product.CreatedAt);
}

TEST_F(StorageQuery, PartialUpdateWritesOnlyNonZeroFields) {
  Product product;
  product.Name = "Śruba";
  product.Unit = "szt";
  product.Price = Decimal::FromString("3");
  product.Zw = true;
  product.VatRate = 23;
  Insert(*db_, product);

  Product stored = FindByID<Product>(*db_, product.ID);
  // Holds just the new values; a field left at its zero value means "leave the column alone".
  Product changes;
  changes.ID = 999;  // never written: the model's id names the row
  changes.Unit = "kg";
  changes.Zw = false;
  changes.VatRate = 0;
  changes.Price = Decimal::Zero();  // a set decimal is written even when zero
  EXPECT_EQ(Update(*db_, stored, changes), 1);
  // Update brings the model in memory up to date too, and leaves its other fields as they were
  // read.
  EXPECT_EQ(stored.Unit, "kg");
  EXPECT_EQ(stored.Name, "Śruba");

  Product read = FindByID<Product>(*db_, product.ID);
  EXPECT_EQ(read.Name, "Śruba");
  EXPECT_EQ(read.Unit, "kg");
  // The false in changes counted as zero and was skipped, as was the VAT rate of 0; the price was
  // written because a set decimal is not a zero value.
  EXPECT_TRUE(read.Zw);
  EXPECT_EQ(read.VatRate, 23.0f);
  EXPECT_EQ(read.Price.String(), "0");
  EXPECT_EQ(read.CreatedAt, product.CreatedAt);
  // Update moves the change time by itself; nothing in changes set it.
  EXPECT_FALSE(read.UpdatedAt == product.UpdatedAt);

  Settings settings;
  Insert(*db_, settings);
  Settings stop;
  // Present and false in an optional is a value, so it is written, while the empty Language beside
  // it leaves "pl" in place.
  stop.FeatureVat = false;
  Settings model = FindByID<Settings>(*db_, settings.ID);
  Update(*db_, model, stop);
  EXPECT_EQ(FindByID<Settings>(*db_, settings.ID).FeatureVat, false);
  EXPECT_EQ(FindByID<Settings>(*db_, settings.ID).Language, "pl");

  Customer customer;
  customer.Name = "Jan";
  customer.Phone = "123";
  Insert(*db_, customer);
  Customer emptyPhone;
  emptyPhone.Town = "Łódź";
  Customer model2 = customer;
  Update(*db_, model2, emptyPhone);
  EXPECT_EQ(FindByID<Customer>(*db_, customer.ID).Phone, "123");
  EXPECT_EQ(FindByID<Customer>(*db_, customer.ID).Town, "Łódź");
}

TEST_F(StorageQuery, UpdateEmptiesTheTextsAndFlagsTheRequestNamed) {
  Customer customer;
  customer.Name = "Jan";
  customer.Phone = "123";
  customer.Email = "jan@example.pl";
  Insert(*db_, customer);
  Customer changes;  // the request named "phone" (emptied) and "town"; "email" it did not name
  changes.Town = "Łódź";
  // Naming a field lifts the zero-value rule for it: the empty phone is written. Town is written
  // as before, and a name that fits no column is passed over without an error.
  const std::vector<std::string> named = {"phone", "town", "email_unknown"};
  Customer model = customer;
  EXPECT_EQ(Update(*db_, model, changes, SaveLines::Skip, named), 1);
  const Customer read = FindByID<Customer>(*db_, customer.ID);
  EXPECT_EQ(read.Phone, "");
  EXPECT_EQ(read.Town, "Łódź");
  EXPECT_EQ(read.Email, "jan@example.pl");
  EXPECT_EQ(read.Name, "Jan");

  Product product;
  product.Name = "Śruba";
  product.Zw = true;
  product.Price = Decimal::FromString("2.5");
  Insert(*db_, product);
  Product unchecked;  // "zw": false and "price" named: the flag is written, the unset amount is not
  Product stored = product;
  const std::vector<std::string> namedProduct = {"zw", "price"};
  EXPECT_EQ(Update(*db_, stored, unchecked, SaveLines::Skip, namedProduct), 1);
  EXPECT_FALSE(FindByID<Product>(*db_, product.ID).Zw);
  // Naming does not help an amount that was never set: there is no value to write, so 2.5 stays.
  EXPECT_EQ(FindByID<Product>(*db_, product.ID).Price.String(), "2.5");
}

TEST_F(StorageQuery, SoftDeletedRowsStayButEveryReadSkipsThem) {
  Customer a, b;
  a.Name = "A";
  b.Name = "B";
  Insert(*db_, a);
  Insert(*db_, b);
  EXPECT_EQ(Delete(*db_, a), 1);
  // The count is of rows newly marked, so a second delete reports 0 and does not throw.
  EXPECT_EQ(Delete(*db_, a), 0);  // already deleted

  EXPECT_NE(Scalar(fmt::format("SELECT deleted_at FROM customers WHERE id = {}", a.ID)), "");
  EXPECT_EQ(Scalar("SELECT count(*) FROM customers"), "2");
  EXPECT_THROW(FindByID<Customer>(*db_, a.ID), RecordNotFound);
  EXPECT_THROW(First<Customer>(*db_, Query("name = ?", {std::string("A")})), RecordNotFound);
  auto all = Find<Customer>(*db_);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Name, "B");

  Customer changes;
  changes.Name = "again";
  // A deleted row is out of reach for writes as well: both kinds of update match 0 rows, and the
  // name read by raw SQL below is still "A".
  EXPECT_EQ(Update(*db_, a, changes), 0);
  EXPECT_EQ(
      UpdateColumn<Customer>(*db_, Query("id = ?", {static_cast<int64_t>(a.ID)}), "name", std::string("x")),
      0);
  EXPECT_EQ(Scalar(fmt::format("SELECT name FROM customers WHERE id = {}", a.ID)), "A");
}

TEST_F(StorageQuery, FirstTakesTheLowestIdAndFindHonoursOrderAndLimit) {
  // The rows get ids 1 to 4 in this order, and the checks below rest on that.
  for (const char* name : {"b", "a", "b", "c"}) {
    Customer c;
    c.Name = name;
    c.Nip = "526";
    Insert(*db_, c);
  }
  // Rows 1 and 3 are both named "b"; the lower id is taken.
  EXPECT_EQ(First<Customer>(*db_, Query("name = ?", {std::string("b")})).ID, 1u);
  EXPECT_THROW(First<Customer>(*db_, Query("name = ?", {std::string("z")})), RecordNotFound);
  try {
    First<Customer>(*db_, Query("name = ?", {std::string("z")}));
  } catch (const RecordNotFound& e) {
    EXPECT_STREQ(e.what(), "record not found");
  }
  EXPECT_TRUE(Find<Customer>(*db_, Query("name = ?", {std::string("z")})).empty());

  auto ordered = Find<Customer>(*db_, Query("nip LIKE ?", {std::string("%52%")}, "name DESC,id ASC"));
  std::vector<uint64_t> ids;
  for (const auto& c : ordered) ids.push_back(c.ID);
  // Names descending give c (4), then the two b rows by id (1, 3), then a (2).
  EXPECT_EQ(ids, (std::vector<uint64_t>{4, 1, 3, 2}));
  EXPECT_EQ(Find<Customer>(*db_, Query("", {}, "id", 2)).size(), 2u);
  // A limit of 0 means no rows; it does not stand for "no limit".
  EXPECT_EQ(Find<Customer>(*db_, Query("", {}, "id", 0)).size(), 0u);

  // A value with quotes is bound, never pasted.
  Customer odd;
  odd.Name = "O'Brien\" OR 1=1 --";
  Insert(*db_, odd);
  EXPECT_EQ(Find<Customer>(*db_, Query("name = ?", {odd.Name})).size(), 1u);
}

TEST_F(StorageQuery, UpdateColumnRefusesUnknownColumns) {
  Product p;
  p.Name = "Nit";
  Insert(*db_, p);
  // A column name cannot be bound as a parameter, so it has to be a known column before it goes
  // into the SQL.
  EXPECT_THROW(UpdateColumn<Product>(*db_, Query("ID = ?", {int64_t(1)}), "price; DROP TABLE products",
                                     std::string("1")),
               Error);
  EXPECT_EQ(UpdateColumn<Product>(*db_, Query("ID = ?", {int64_t(1)}), "price", std::string("7.5")), 1);
  EXPECT_EQ(FindByID<Product>(*db_, 1).Price.String(), "7.5");
}

TEST_F(StorageQuery, WriteRunsCheckAndWriteInOneTransactionAndRollsBackOnError) {
  // The exception leaves the callback after the insert has succeeded; Write must undo the row and
  // still hand the same error to the caller.
  EXPECT_THROW(db_->Write([&](Connection& c) {
    Customer x;
    x.Name = "never";
    Insert(c, x);
    throw std::runtime_error("check failed");
  }),
               std::runtime_error);
  EXPECT_EQ(Scalar("SELECT count(*) FROM customers"), "0");

  db_->Write([&](Connection& c) {
    // The check and the insert both go through c, the connection of the running transaction.
    if (Find<Customer>(c, Query("name = ?", {std::string("once")})).empty()) {
      Customer x;
      x.Name = "once";
      Insert(c, x);
    }
  });
  EXPECT_EQ(Scalar("SELECT count(*) FROM customers"), "1");
}

TEST_F(StorageQuery, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4, kEach = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // The same check-then-insert that a uniqueness rule does, from several threads at once.
        db_->Write([&](Connection& c) {
          // The name depends on i alone, so the 4 threads compete for the same 20 customers. The
          // product name holds t as well and is unique.
          std::string name = fmt::format("c{}", i);
          if (Find<Customer>(c, Query("name = ?", {name})).empty()) {
            Customer x;
            x.Name = name;
            Insert(c, x);
          }
          Product p;
          p.Name = fmt::format("t{}-{}", t, i);
          Insert(c, p);
        });
      }
    });
  }
  for (auto& th : threads) th.join();
  // 4 threads of 20 rounds must leave 80 products, so no write was lost, and 20 customers, so no
  // check ran on stale data.
  EXPECT_EQ(Scalar("SELECT count(*) FROM products"), std::to_string(kThreads * kEach));
  EXPECT_EQ(Scalar("SELECT count(*) FROM customers"), std::to_string(kEach));
}

}  // namespace
}  // namespace quorvex::storage
