/*
 * Runs invoices through the storage layer against a real SQLite database and checks what their
 * save, read and delete hooks do: computing totals, adding buyers and products to the catalogue,
 * guarding line ownership and marking lines deleted. Tests build an invoice with line() and
 * invoice(), store it mostly through save(), then read it back as an object or query the raw
 * columns. The raw queries matter because reading can turn a stored value into another form. A few
 * checks need no database and call the invoice directly.
 */
#include "apps/quorvex/models/invoice.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

#include "apps/quorvex/models/customer.h"
#include "apps/quorvex/models/product.h"
#include "platform/storage/query.h"
#include "platform/validation/report.h"
#include "support/storage_fixture.h"

namespace quorvex::models {
namespace {

using money::Decimal;
using storage::Query;

// The price is parsed from text so that it stays an exact decimal; zw marks a line exempt from
// VAT.
InvoiceItem line(std::string name, double quantity, std::string price, double rate, bool zw = false) {
  InvoiceItem item;
  item.ProductName = std::move(name);
  item.Unit = "szt";
  item.Quantity = quantity;
  item.Price = Decimal::FromString(price);
  item.VatRate = rate;
  item.Zw = zw;
  return item;
}

// The invoice has id 0 until it is inserted, and the same number and buyer each time unless a test
// changes them.
Invoice invoice(std::optional<bool> vat, std::vector<InvoiceItem> items) {
  Invoice inv;
  inv.InvoiceVat = vat;
  inv.InvoiceDate = CustomDate::FromYMD(2025, 3, 5);
  inv.InvoiceNumber = "1/2025";
  inv.CName = "ACME";
  inv.PaymentType = 1;
  inv.Items = std::move(items);
  return inv;
}

class InvoiceHooks : public testing::StorageTest {
 protected:
  // Works on a copy and returns it with its id and totals, so the caller's object stays as it was.
  // Stderr is captured to keep what the hooks log in log_. An insert expected to throw must not go
  // through here, because the capture would not be ended.
  Invoice save(Invoice inv) {
    ::testing::internal::CaptureStderr();
    storage::Insert(*db_, inv);
    log_ = ::testing::internal::GetCapturedStderr();
    return inv;
  }
  std::string log_;
};

TEST_F(InvoiceHooks, TotalsAreExactPerRateAndRoundedOnceEach) {
  // Worked by hand: 1.5 × 3.33 = 4.995 becomes 5.00, and its VAT is 1.15. With two rates, 20.20 at
  // 23% gives 4.65 and 5.55 at 8% gives 0.44, together 5.09. The smallest line is 0.1 × 0.05 =
  // 0.005, which rounds to 0.01, while its VAT rounds to nothing.
  struct Case {
    const char* name;
    Invoice inv;
    const char *subtotal, *vat, *total;
  } cases[] = {
      {"1.5 x 3.33 at 23", invoice(true, {line("a", 1.5, "3.33", 23)}), "5", "1.15", "6.15"},
      {"two rates", invoice(true, {line("b", 2, "10.10", 23), line("c", 1, "5.55", 8)}), "25.75", "5.09",
       "30.84"},
      {"plain invoice", invoice(false, {line("d", 2, "10.10", 23), line("e", 1, "5.55", 8)}), "25.75", "0",
       "25.75"},
      {"zw line at 23", invoice(true, {line("f", 1, "100", 23, true), line("g", 1, "10", 23)}), "110", "2.3",
       "112.3"},
      {"no lines", invoice(true, {}), "0", "0", "0"},
      {"0.1 quantity", invoice(true, {line("h", 0.1, "0.05", 23)}), "0.01", "0", "0.01"},
  };
  for (auto& c : cases) {
    Invoice saved = save(c.inv);
    EXPECT_EQ(saved.Subtotal.String(), c.subtotal) << c.name;
    EXPECT_EQ(saved.VAT.String(), c.vat) << c.name;
    EXPECT_EQ(saved.Total.String(), c.total) << c.name;
    // Read back as well, so the stored total is checked and not only the one computed in memory.
    Invoice read = storage::FindByID<Invoice>(*db_, saved.ID);
    EXPECT_EQ(read.Total.String(), c.total) << c.name;
    EXPECT_EQ(read.Items.size(), c.inv.Items.size()) << c.name;
  }
}

TEST_F(InvoiceHooks, QuantitiesComeBackExactlyAsTyped) {
  // A 32-bit float cannot hold these quantities exactly, so a narrowing anywhere on the way to the
  // database and back would show.
  Invoice saved = save(invoice(
      true, {line("a", 1234.5678, "1", 23), line("b", 98765.4321, "1", 23), line("c", 0.333, "1", 23)}));
  Invoice read = storage::FindByID<Invoice>(*db_, saved.ID);
  ASSERT_EQ(read.Items.size(), 3u);
  nlohmann::json j = read;
  EXPECT_EQ(j["items"][0]["quantity"], "1234.5678");
  EXPECT_EQ(j["items"][1]["quantity"], "98765.4321");
  EXPECT_EQ(j["items"][2]["quantity"], "0.333");
  EXPECT_EQ(read.Items[0].Quantity, 1234.5678);
}

TEST_F(InvoiceHooks, QuantitiesWrittenAsShortFloatsByAnEarlierVersionReadAsTyped) {
  Invoice saved = save(invoice(true, {line("a", 1, "1", 23)}));
  // An earlier version stored the 32-bit float of the typed 0.333 and of the rate 8.1.
  db_->Acquire().Raw().exec(
      "UPDATE invoice_items SET quantity = " + fmt::format("{}", static_cast<double>(0.333f)) +
      ", vat_rate = " + fmt::format("{}", static_cast<double>(8.1f)));
  // The raw SQL above bypassed the hooks, so the total still belongs to quantity 1 at 23%.
  // Recomputing from the changed line would give 0.33 + 0.03 = 0.36.
  Invoice read = storage::FindByID<Invoice>(*db_, saved.ID);
  nlohmann::json j = read;
  EXPECT_EQ(j["items"][0]["quantity"], "0.333");
  EXPECT_EQ(j["items"][0]["vat_rate"], "8.1");
  EXPECT_EQ(read.Total.String(), "1.23");  // the stored totals are kept
}

TEST_F(InvoiceHooks, ALineWithoutARateIsStoredAtZero) {
  InvoiceItem noRate = line("a", 1, "10", 0, true);
  // An absent rate is not the same as a rate of 0: the column gets 0.0, but CheckLines can still
  // tell the two apart.
  noRate.VatRate.reset();
  Invoice saved = save(invoice(true, {noRate}));
  EXPECT_EQ(Scalar("SELECT vat_rate FROM invoice_items"), "0.0");
  EXPECT_EQ(saved.Total.String(), "10");
}

TEST(InvoiceChecks, AVatLineWithoutARateIsRefusedAndTheNumberIsTrimmed) {
  InvoiceItem noRate = line("a", 1, "10", 0);
  noRate.VatRate.reset();
  InvoiceItem exempt = noRate;
  exempt.Zw = true;
  // The exempt line comes first, so the path Items[1] shows that the index counts all lines and
  // not only the failing ones.
  Invoice inv = invoice(true, {exempt, noRate});
  const auto failures = inv.CheckLines();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].path, "Invoice.Items[1].VatRate");
  EXPECT_EQ(failures[0].rule, "required");
  EXPECT_TRUE(invoice(false, {noRate}).CheckLines().empty());  // a plain invoice has no rates

  inv.InvoiceNumber = " \t1/2026 ";
  inv.Normalize();
  EXPECT_EQ(inv.InvoiceNumber, "1/2026");
}

TEST_F(InvoiceHooks, ExemptLineWithARateIsLoggedCountedAtZeroAndStoredWithItsRate) {
  Invoice saved = save(invoice(true, {line("f", 1, "100", 23, true)}));
  EXPECT_NE(log_.find("DEV NOTE: Invoice item cannot have vat released and vat_rate !=0, float32:23\n"),
            std::string::npos)
      << log_;
  EXPECT_NE(log_.find("Modify vat_rate to 0.\n"), std::string::npos);
  // The id is still 0 because the message is logged before the row is inserted.
  EXPECT_NE(log_.find("Invoice ID: 0\n"), std::string::npos);
  EXPECT_EQ(saved.VAT.String(), "0");
  EXPECT_EQ(Scalar("SELECT vat_rate FROM invoice_items"), "23.0");
}

TEST_F(InvoiceHooks, TotalsAreStoredAsNumbersAndDatesAsText) {
  // A 0% rate keeps the total a whole number, which the column stores as an integer although the
  // price was given as 100.00.
  Invoice saved = save(invoice(true, {line("a", 1, "100.00", 0)}));
  EXPECT_EQ(TypeOf("invoices", "total", saved.ID), "integer");
  EXPECT_EQ(Scalar("SELECT total FROM invoices"), "100");
  EXPECT_EQ(Scalar("SELECT invoice_date FROM invoices"), "2025-03-05");
  // An absent date is stored as NULL, not as empty text.
  EXPECT_EQ(Scalar("SELECT sell_date IS NULL FROM invoices"), "1");
  EXPECT_EQ(Scalar("SELECT invoice_vat FROM invoices"), "1");
  EXPECT_EQ(Scalar("SELECT invoice_id FROM invoice_items"), std::to_string(saved.ID));
  EXPECT_EQ(saved.Items[0].InvoiceID, saved.ID);
  EXPECT_NE(saved.Items[0].ID, 0u);

  Invoice none;  // InvoiceVat absent takes its default
  none.PaymentType = 3;
  save(none);
  EXPECT_EQ(none.InvoiceVat, std::nullopt);  // the copy passed was saved, not this one
  // This is the second insert into the test's database, hence id 2.
  EXPECT_EQ(Scalar("SELECT invoice_vat FROM invoices WHERE id = 2"), "0");
}

TEST_F(InvoiceHooks, DateReadsBackAsTheSameDayInAnyTimeZone) {
  const char* old = std::getenv("TZ");
  // Copied at once, because the setenv calls below may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  // The zones run from far ahead of UTC to far behind it, so a date converted through local time
  // would slip to a neighbouring day in one of them.
  for (const char* zone : {"Pacific/Kiritimati", "America/Adak", "Europe/Warsaw", "UTC"}) {
    setenv("TZ", zone, 1);
    // Makes the C time functions take up the changed variable.
    tzset();
    Invoice inv = invoice(false, {});
    // On the last day of the year a slip forward would change the year too.
    inv.InvoiceDate = CustomDate::FromYMD(2024, 12, 31);
    storage::Insert(*db_, inv);
    Invoice read = storage::FindByID<Invoice>(*db_, inv.ID);
    EXPECT_EQ(read.InvoiceDate.Text(), "2024-12-31") << zone;
    EXPECT_EQ(read.InvoiceDate.Year(), 2024) << zone;
  }
  // The variable belongs to the whole process, so it is put back, or removed if it was not set
  // before.
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(InvoiceHooks, CatalogueUpkeep) {
  // A new buyer is added once.
  Invoice first = invoice(true, {line("Śruba", 1, "12.50", 23)});
  save(first);
  // save() took a copy, so first still has id 0 and this inserts a second invoice with the same
  // buyer.
  save(first);
  EXPECT_EQ(Scalar("SELECT count(*) FROM customers WHERE name = 'ACME'"), "1");
  // With a tax number, a customer of the same name but another number does not count.
  Invoice withNip = first;
  withNip.CNip = "5260000000";
  withNip.CCountry = "PL";
  save(withNip);
  EXPECT_EQ(Scalar("SELECT count(*) FROM customers"), "2");
  // The buyer's country is not carried into the catalogue: the column stays empty although the
  // invoice says PL.
  EXPECT_EQ(Scalar("SELECT country FROM customers WHERE nip = '5260000000'"), "");
  EXPECT_EQ(Scalar("SELECT active FROM customers WHERE nip = '5260000000'"), "1");

  // The product was added once with the line's unit, price, mark and rate.
  EXPECT_EQ(Scalar("SELECT count(*) FROM products"), "1");
  EXPECT_EQ(Scalar("SELECT unit || '|' || price || '|' || zw || '|' || vat_rate FROM products"),
            "szt|12.5|0|23.0");
  // Kept to tell an untouched product from one rewritten with the same values.
  std::string updatedAt = Scalar("SELECT updated_at FROM products");

  // Same price in another notation: untouched.
  save(invoice(true, {line("Śruba", 1, "12.500", 8)}));
  // Prices are compared as numbers, so 12.500 equals 12.50, and the different VAT rate alone does
  // not cause a write either.
  EXPECT_EQ(Scalar("SELECT updated_at FROM products"), updatedAt);
  // Another price: only the price (and updated_at) change.
  save(invoice(true, {line("Śruba", 1, "13", 8, true)}));
  // The line was exempt and at 8%, yet the product keeps its own mark and rate.
  EXPECT_EQ(Scalar("SELECT unit || '|' || price || '|' || zw || '|' || vat_rate FROM products"),
            "szt|13|0|23.0");
  EXPECT_NE(Scalar("SELECT updated_at FROM products"), updatedAt);

  // A product added by one line is found by the next line of the same invoice.
  save(invoice(true, {line("Nit", 1, "1", 23), line("Nit", 2, "1", 23)}));
  EXPECT_EQ(Scalar("SELECT count(*) FROM products WHERE name = 'Nit'"), "1");

  // A deleted product is not found, so a new one is added.
  Product nit = storage::First<Product>(*db_, Query("name = ?", {std::string("Nit")}));
  storage::Delete(*db_, nit);
  save(invoice(true, {line("Nit", 1, "1", 23)}));
  // The count includes the deleted row, which stays in the table marked as deleted.
  EXPECT_EQ(Scalar("SELECT count(*) FROM products WHERE name = 'Nit'"), "2");
}

TEST_F(InvoiceHooks, AnErrorInsideTheSaveRollsEverythingBack) {
  // A line whose price cannot be stored makes the insert of the new product fail after the buyer
  // was added: nothing of the save may remain.
  db_->Acquire().Raw().exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON products WHEN NEW.name = 'bad' BEGIN SELECT RAISE(ABORT, "
      "'refused'); END");
  Invoice inv = invoice(true, {line("bad", 1, "1", 23)});
  ::testing::internal::CaptureStderr();
  // Inserted directly and not through save(), so that the capture of stderr can be ended after the
  // exception.
  EXPECT_THROW(storage::Insert(*db_, inv), std::exception);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Scalar("SELECT count(*) FROM customers"), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM invoices"), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM invoice_items"), "0");
}

TEST_F(InvoiceHooks, DeleteMarksTheLinesInTheSameWriteAndRefusesIdZero) {
  Invoice saved = save(invoice(true, {line("a", 1, "1", 23), line("b", 1, "1", 23)}));
  Invoice other = save(invoice(true, {line("c", 1, "1", 23)}));
  // The result counts the invoice only, not its two lines.
  EXPECT_EQ(storage::Delete(*db_, saved), 1);
  EXPECT_EQ(Scalar("SELECT count(*) FROM invoice_items WHERE deleted_at IS NOT NULL"), "2");
  EXPECT_EQ(Scalar("SELECT count(*) FROM invoice_items"), "3");
  EXPECT_EQ(storage::FindByID<Invoice>(*db_, other.ID).Items.size(), 1u);

  Invoice zero;
  // Caught by hand because the text of the error is checked too; FAIL() ends the test if nothing
  // is thrown.
  try {
    storage::Delete(*db_, zero);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(
        e.what(),
        "hook 'BeforeDelete' failed for Invoice as Invoice ID is 0. Try to specify eg Invoice{ID:<your id>}");
  }
}

TEST_F(InvoiceHooks, ListLoadsLinesInOneQueryWithTheSameResultAsOneByOne) {
  for (int i = 0; i < 5; ++i) {
    std::vector<InvoiceItem> items;
    for (int k = 0; k <= i % 3; ++k) items.push_back(line("p" + std::to_string(k), 1, "1", 23));
    save(invoice(true, items));
  }
  // A deleted line disappears from its invoice.
  storage::DeleteWhere<InvoiceItem>(*db_, Query("id = ?", {int64_t(2)}));

  int statements = 0;
  {
    storage::Connection c = db_->Acquire();
    // The trace is set on one connection, so the list has to be read through the same c to be
    // counted. The callback is a plain C function pointer and cannot capture, so the counter
    // travels as its context argument.
    sqlite3_trace_v2(
        c.Raw().getHandle(), SQLITE_TRACE_STMT,
        [](unsigned, void* counter, void*, void*) {
          ++*static_cast<int*>(counter);
          return 0;
        },
        &statements);
    auto list = storage::Find<Invoice>(c, Query("", {}, "id DESC"));
    // Switched off before the single reads below, which would otherwise add to the count, and
    // before the connection is given back.
    sqlite3_trace_v2(c.Raw().getHandle(), 0, nullptr, nullptr);
    // The invoices, their lines, and the totals of their corrections: one query each.
    EXPECT_EQ(statements, 3);
    ASSERT_EQ(list.size(), 5u);
    for (const Invoice& listed : list) {
      Invoice alone = storage::FindByID<Invoice>(c, listed.ID);
      // Lines are compared by position as well, so both ways of reading must return them in the
      // same order.
      ASSERT_EQ(listed.Items.size(), alone.Items.size());
      for (size_t k = 0; k < alone.Items.size(); ++k) {
        EXPECT_EQ(listed.Items[k].ID, alone.Items[k].ID);
        EXPECT_EQ(listed.Items[k].InvoiceID, listed.ID);
      }
    }
    // The order is by descending id, so the first invoice saved is the last in the list.
    EXPECT_EQ(list[4].ID, 1u);
    EXPECT_EQ(list[4].Items.size(), 1u);
    EXPECT_EQ(list[3].Items.size(), 1u);  // invoice 2 kept one of its two lines
  }
}

TEST_F(InvoiceHooks, NoSaveTakesAnotherInvoicesLineAndAFullSaveOverwritesItsOwn) {
  Invoice a = save(invoice(true, {line("a", 1, "1", 23)}));
  uint64_t lineId = a.Items[0].ID;

  // An insert naming a line of another invoice is refused by the hook: the line stays where it is.
  Invoice b = invoice(true, {line("changed", 5, "9", 8)});
  b.InvoiceNumber = "2/2025";
  b.Items[0].ID = lineId;
  EXPECT_THROW(storage::Insert(*db_, b), validation::Refused);
  EXPECT_EQ(Scalar("SELECT product_name || '|' || invoice_id FROM invoice_items WHERE id = " +
                   std::to_string(lineId)),
            "a|" + std::to_string(a.ID));
  // With the foreign id cleared the same invoice saves normally, so the id alone was the reason
  // for the refusal.
  b.Items[0].ID = 0;
  b = save(b);

  // A full save overwrites its own line and inserts the lines without an id; a line id the invoice
  // does not have (another's, or unknown) is refused.
  Invoice update =
      invoice(true, {line("changed", 5, "9", 8), line("new", 1, "2", 23), line("free", 1, "3", 23)});
  update.ID = b.ID;
  update.Items[0].ID = b.Items[0].ID;
  update.Items[1].ID = 500;
  update.Annotation = "";
  EXPECT_THROW(storage::Update(*db_, update, update, storage::SaveLines::Overwrite), validation::Refused);
  // One bad line id refuses the whole update, and the unknown id does not become a new row.
  EXPECT_EQ(Scalar("SELECT count(*) FROM invoice_items WHERE id = 500"), "0");
  update.Items[1].ID = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(storage::Update(*db_, update, update, storage::SaveLines::Overwrite), 1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Scalar("SELECT product_name || '|' || quantity || '|' || price FROM invoice_items WHERE id = " +
                   std::to_string(b.Items[0].ID)),
            "changed|5.0|9");
  // Lines without an id are inserted in their order on the invoice, so their ids ascend.
  EXPECT_GT(update.Items[2].ID, update.Items[1].ID);
  // The lines come to 45 at 8%, 2 at 23% and 3 at 23%.
  EXPECT_EQ(update.Total.String(), "54.75");  // 48.6 + 2.46 + 3.69
  EXPECT_EQ(Scalar("SELECT total FROM invoices WHERE id = " + std::to_string(b.ID)), "54.75");

  // An update of a missing invoice changes nothing at all, not even the catalogue.
  Invoice ghost = invoice(true, {line("ghost product", 1, "1", 23)});
  ghost.ID = 12345;
  ghost.CName = "Ghost buyer";
  ::testing::internal::CaptureStderr();
  // A missing row is reported by a count of 0, not by an exception.
  EXPECT_EQ(storage::Update(*db_, ghost, ghost, storage::SaveLines::Overwrite), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Scalar("SELECT count(*) FROM products WHERE name = 'ghost product'"), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM customers WHERE name = 'Ghost buyer'"), "0");
}

TEST_F(InvoiceHooks, GenericUpdateRecomputesTotalsFromTheStoredLines) {
  // Saved as a plain invoice, so the line's 23% is stored but adds no VAT yet.
  Invoice saved = save(invoice(false, {line("a", 2, "10", 23)}));
  EXPECT_EQ(saved.Total.String(), "20");
  Invoice stored = storage::FindByID<Invoice>(*db_, saved.ID);
  // Holds only the fields to change; those left unset keep their stored values.
  Invoice changes;
  changes.InvoiceVat = true;
  changes.Total = Decimal::FromString("1");  // sent by a client: overwritten by the computation
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(storage::Update(*db_, stored, changes), 1);
  ::testing::internal::GetCapturedStderr();
  Invoice read = storage::FindByID<Invoice>(*db_, saved.ID);
  // The stored line gives 2 × 10 = 20 net and 4.60 VAT once the invoice becomes a VAT one, so the
  // total of 1 sent with the changes is gone.
  EXPECT_EQ(read.Total.String(), "24.6");
  EXPECT_EQ(read.VAT.String(), "4.6");
  // The changes held no lines, and that must not remove the stored one.
  EXPECT_EQ(read.Items.size(), 1u);
}

}  // namespace
}  // namespace quorvex::models
