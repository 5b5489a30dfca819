/*
 * Checks what a start of the program does to its database file: a new file gets the whole schema
 * and one settings row, a current file is left alone, an older one gains what it lacks, and a
 * failed upgrade changes nothing. Start-up runs through connectAsStartUpDoes, which ends the
 * process when the file cannot be opened; tests that need an exception or their own schema call
 * ConnectToDB. Results are read back over separate SQLite connections, from the captured log and
 * from CurrentSettings, which reflects the latest load, so a test connects to its own file before
 * reading it.
 */
#include "initializers/database.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "apps/quorvex/database.h"
#include "apps/quorvex/models/settings.h"
#include "initializers/settings.h"
#include "platform/storage/query.h"
#include "support/storage_fixture.h"

namespace quorvex::initializers {
namespace {

using testing::TempDir;

// Lists the tables and indexes with the exact text of their CREATE statements. In a newly made
// file the rowid order is the order of creation, so comparing the list also checks which object
// came first.
std::vector<std::pair<std::string, std::string>> masterRows(const std::string& path) {
  SQLite::Database raw(path, SQLite::OPEN_READONLY);
  SQLite::Statement q(raw, "SELECT name, sql FROM sqlite_master ORDER BY rowid");
  std::vector<std::pair<std::string, std::string>> rows;
  while (q.executeStep()) rows.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString());
  return rows;
}

// The program's own way in: it uses the program's schema, loads the current settings and ends the
// process with status 2 when the file cannot be opened.
void connectAsStartUpDoes(const std::string& path) { program::ConnectDatabase(path); }

TEST(ConnectToDB, FirstStartCreatesTheExactSchemaAndTheSeedRow) {
  TempDir dir;
  std::string path = (dir.Path() / "production.db").string();
  ::testing::internal::CaptureStderr();
  connectAsStartUpDoes(path);
  std::string log = ::testing::internal::GetCapturedStderr();

  size_t a = log.find("Database file does not exist\n");
  size_t b = log.find("Performing migrate\n");
  size_t c = log.find("Database does not exists. Init database..\n");
  size_t d = log.find("Database init success.\n");
  ASSERT_NE(a, std::string::npos) << log;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
  // npos is the largest size_t, so c < d would hold even if the last line were missing. The middle
  // ones need no such check: with b missing, a < b holds but b < c cannot.
  EXPECT_NE(d, std::string::npos);

  // SQLite keeps the text of a CREATE statement, so quotes, spaces, defaults and column order all
  // count. Each table is followed by the index on its deleted_at, and invoices comes before the
  // tables whose foreign keys refer to it. A change to the schema has to be repeated here, at the
  // same place in the list.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"settings",
       "CREATE TABLE `settings` (`id` integer,`feature_vat` numeric DEFAULT true,`language` text DEFAULT "
       "\"pl\",`invoice_language` text DEFAULT \"pl\",`invoice_currency` text DEFAULT \"PLN\",`name` "
       "text,`email` text,`phone` text,`address1` text,`address2` text,`postcode` text,`town` "
       "text,`created_at` datetime,`updated_at` datetime,`deleted_at` datetime,`nip` text,`bank` "
       "text,`account` "
       "text,`country` text DEFAULT \"PL\",`exemption_basis` text DEFAULT \"art. 113 ust. 1 ustawy z dnia 11 "
       "marca 2004 r. o podatku od towarów i usług\",`cash_accounting` numeric DEFAULT "
       "false,`default_payment_type` integer DEFAULT 2,`default_payment_days` integer DEFAULT "
       "14,`invoice_town` "
       "text,`numbering` text DEFAULT \"{n}/{YYYY}\",`ksef_environment` text DEFAULT "
       "\"test\",`correction_numbering` "
       "text DEFAULT \"KOR/{n}/{YYYY}\",`smtp_host` text,`smtp_port` integer DEFAULT 587,`smtp_security` "
       "text "
       "DEFAULT \"starttls\",`smtp_user` text,`mail_from` text,`mail_from_name` text,`mail_reply_to` text,"
       "`mail_subject_pl` text,`mail_text_pl` text,`mail_subject_en` text,`mail_text_en` "
       "text,`mail_subject_ua` "
       "text,`mail_text_ua` text,`reminder_subject_pl` text,`reminder_text_pl` text,`reminder_subject_en` "
       "text,`reminder_text_en` text,`reminder_subject_ua` text,`reminder_text_ua` text,`krs` text,`regon` "
       "text,`bdo` text,`share_capital` "
       "text,`footer_text` text,`ksef_auth` text DEFAULT \"token\",`proforma_numbering` text DEFAULT "
       "\"PRO/{n}/{YYYY}\",PRIMARY KEY (`id`))"},
      {"idx_settings_deleted_at", "CREATE INDEX `idx_settings_deleted_at` ON `settings`(`deleted_at`)"},
      {"products",
       "CREATE TABLE `products` (`id` integer,`name` text,`unit` text,`price` text,`zw` numeric DEFAULT "
       "false,`vat_rate` real DEFAULT 0.000000,`created_at` datetime,`updated_at` datetime,`deleted_at` "
       "datetime,PRIMARY KEY (`id`))"},
      {"idx_products_deleted_at", "CREATE INDEX `idx_products_deleted_at` ON `products`(`deleted_at`)"},
      {"customers",
       "CREATE TABLE `customers` (`id` integer,`natural_person` numeric,`nip` text,`name` text,`email` "
       "text,`phone` text,`address1` text,`address2` text,`postcode` text,`town` text,`country` "
       "text,`bank` text,`account` text,`active` numeric DEFAULT true,`created_at` datetime,`updated_at` "
       "datetime,`deleted_at` datetime,`customer_number` text,PRIMARY KEY (`id`))"},
      {"idx_customers_deleted_at", "CREATE INDEX `idx_customers_deleted_at` ON `customers`(`deleted_at`)"},
      {"invoices",
       "CREATE TABLE `invoices` (`id` integer,`invoice_vat` numeric DEFAULT false,`invoice_date` "
       "DATE,`sell_date` DATE,`invoice_town` text,`invoice_number` text,`c_natural_person` "
       "numeric,`c_name` text,`c_postcode` text,`c_town` text,`c_address1` text,`c_address2` "
       "text,`c_country` text,`c_nip` text,`c_phone` text,`c_email` text,`c_bank` text,`c_account` "
       "text,`me_natural_person` numeric,`me_name` text,`me_postcode` text,`me_town` text,`me_address1` "
       "text,`me_address2` text,`me_country` text,`me_nip` text,`me_phone` text,`me_email` text,`me_bank` "
       "text,`me_account` text,`subtotal` numeric,`vat` numeric,`total` numeric,`payment_type` integer "
       "NOT NULL,`due_payment_days` integer,`annotation` text,`signature_issuer` "
       "text,`signature_recipient` text,`created_at` datetime,`updated_at` datetime,`deleted_at` "
       "datetime,`paid_amount` numeric,`paid_date` DATE,`issued_at` datetime,`exemption_kind` "
       "text,`exemption_basis` "
       "text,`split_payment` numeric DEFAULT false,`ksef_state` text,`ksef_number` text,`ksef_sent_at` "
       "datetime,"
       "`ksef_error` text,`kind` text DEFAULT \"VAT\",`corrected_id` integer,`correction_reason` "
       "text,`correction_type` "
       "integer,`corrected_number` text,`corrected_date` DATE,`ksef_problem` text,`c_customer_number` "
       "text,`period_from` DATE,`period_to` DATE,"
       "`currency` text DEFAULT "
       "\"PLN\",`exchange_rate` numeric,`exchange_rate_date` DATE,`exchange_table` "
       "text,`exchange_rate_manual` "
       "numeric DEFAULT false,`vat_pln` numeric,`proforma_id` integer,`made_invoice_id` "
       "integer,`ksef_offline_mode` text,`ksef_deadline` DATE,PRIMARY KEY "
       "(`id`))"},
      {"idx_invoices_deleted_at", "CREATE INDEX `idx_invoices_deleted_at` ON `invoices`(`deleted_at`)"},
      {"invoice_items",
       "CREATE TABLE `invoice_items` (`id` integer,`product_name` text,`unit` text,`quantity` "
       "real,`price` numeric,`zw` numeric DEFAULT false,`vat_rate` real DEFAULT 0.000000,`invoice_id` "
       "integer,`created_at` datetime,`updated_at` datetime,`deleted_at` datetime,`corrected_line` "
       "integer,PRIMARY "
       "KEY (`id`),CONSTRAINT `fk_invoices_items` FOREIGN KEY (`invoice_id`) REFERENCES `invoices`(`id`))"},
      {"idx_invoice_items_deleted_at",
       "CREATE INDEX `idx_invoice_items_deleted_at` ON `invoice_items`(`deleted_at`)"},
      {"ksef_documents",
       "CREATE TABLE `ksef_documents` (`id` integer,`invoice_id` integer,`xml` text,`sha256` "
       "text,`created_at` "
       "datetime,`updated_at` datetime,`deleted_at` datetime,PRIMARY KEY (`id`),CONSTRAINT "
       "`fk_ksef_documents_invoice` FOREIGN KEY (`invoice_id`) REFERENCES `invoices`(`id`))"},
      {"idx_ksef_documents_deleted_at",
       "CREATE INDEX `idx_ksef_documents_deleted_at` ON `ksef_documents`(`deleted_at`)"},
      {"ksef_submissions",
       "CREATE TABLE `ksef_submissions` (`id` integer,`invoice_id` integer,`stage` text,`offline` numeric "
       "DEFAULT "
       "false,`attempts` integer DEFAULT 0,`next_try_ms` integer DEFAULT 0,`seller_nip` text,`session_ref` "
       "text,`element_ref` text,`invoice_hash` text,`verify_url` text,`ksef_number` text,`upo` text,`error` "
       "text,`created_at` datetime,`updated_at` datetime,`deleted_at` datetime,`unreachable_since_ms` "
       "integer "
       "DEFAULT 0,`verify_url_cert` text,PRIMARY KEY (`id`),CONSTRAINT "
       "`fk_ksef_submissions_invoice` FOREIGN KEY (`invoice_id`) REFERENCES `invoices`(`id`))"},
      {"idx_ksef_submissions_deleted_at",
       "CREATE INDEX `idx_ksef_submissions_deleted_at` ON `ksef_submissions`(`deleted_at`)"},
      {"outgoing_mails",
       "CREATE TABLE `outgoing_mails` (`id` integer,`invoice_id` integer,`recipients` text,`to_header` "
       "text,`cc_header` text,`subject` text,`sender` text,`message_id` text,`mime` text,`state` "
       "text,`attempts` "
       "integer DEFAULT 0,`next_try_ms` integer DEFAULT 0,`error` text,`sent_at` datetime,`created_at` "
       "datetime,`updated_at` datetime,`deleted_at` datetime,`kind` text DEFAULT \"invoice\",PRIMARY KEY "
       "(`id`),CONSTRAINT `fk_outgoing_mails_invoice` FOREIGN KEY (`invoice_id`) REFERENCES "
       "`invoices`(`id`))"},
      {"idx_outgoing_mails_deleted_at",
       "CREATE INDEX `idx_outgoing_mails_deleted_at` ON `outgoing_mails`(`deleted_at`)"},
      {"exchange_rates",
       "CREATE TABLE `exchange_rates` (`id` integer,`currency` text,`day` DATE,`rate` numeric,`table_no` "
       "text,`created_at` datetime,`updated_at` datetime,`deleted_at` datetime,PRIMARY KEY (`id`))"},
      {"idx_exchange_rates_deleted_at",
       "CREATE INDEX `idx_exchange_rates_deleted_at` ON `exchange_rates`(`deleted_at`)"},
      {"received_invoices",
       "CREATE TABLE `received_invoices` (`id` integer,`xml` blob,`sha256` text,`ksef_number` "
       "text,`ksef_stored_at` text,`source` text,`schema` text,`read_error` text,`kind` text,`seller_nip` "
       "text,`seller_name` text,`seller_address` text,`buyer_nip` text,`number` text,`issue_date` "
       "DATE,`sale_date` DATE,`currency` text,`net` numeric,`vat` numeric,`gross` numeric,`rates` "
       "text,`due_date` DATE,`payment_form` text,`bank_account` text,`corrected_number` "
       "text,`corrected_ksef_number` text,`paid_amount` numeric,`paid_date` DATE,`booked` numeric DEFAULT "
       "false,`note` text,`created_at` datetime,`updated_at` datetime,`deleted_at` datetime,PRIMARY KEY "
       "(`id`))"},
      {"idx_received_invoices_deleted_at",
       "CREATE INDEX `idx_received_invoices_deleted_at` ON `received_invoices`(`deleted_at`)"},
      {"ksef_receiving_points",
       "CREATE TABLE `ksef_receiving_points` (`id` integer,`environment` text,`nip` text,`subject_type` "
       "text,`point` text,`created_at` datetime,`updated_at` datetime,`deleted_at` datetime,PRIMARY KEY "
       "(`id`))"},
      {"idx_ksef_receiving_points_deleted_at",
       "CREATE INDEX `idx_ksef_receiving_points_deleted_at` ON `ksef_receiving_points`(`deleted_at`)"},
  };
  EXPECT_EQ(masterRows(path), expected);

  SQLite::Database raw(path, SQLite::OPEN_READONLY);
  // The declared types and defaults as SQLite reports them.
  SQLite::Statement info(raw,
                         "SELECT name, type, dflt_value, \"notnull\", pk FROM pragma_table_info('settings')");
  // The rows come in column order: id, then feature_vat, then language. Within a row, 0 is the
  // name, 1 the type, 2 the default, 3 the NOT NULL mark and 4 the place in the primary key.
  ASSERT_TRUE(info.executeStep());
  EXPECT_EQ(info.getColumn(0).getString(), "id");
  EXPECT_EQ(info.getColumn(4).getInt(), 1);
  ASSERT_TRUE(info.executeStep());
  EXPECT_EQ(info.getColumn(1).getString(), "numeric");
  EXPECT_EQ(info.getColumn(2).getString(), "true");
  ASSERT_TRUE(info.executeStep());
  // SQLite reports a default as it was written, so the quotes belong to the text.
  EXPECT_EQ(info.getColumn(2).getString(), "\"pl\"");
  EXPECT_EQ(
      raw.execAndGet("SELECT \"notnull\" FROM pragma_table_info('invoices') WHERE name = 'payment_type'")
          .getInt(),
      1);
  EXPECT_EQ(
      raw.execAndGet("SELECT count(*) FROM pragma_table_info('invoices') WHERE \"notnull\" = 1").getInt(), 1);
  // The result reads as parent table, child column, parent column: invoice_items.invoice_id refers
  // to invoices.id. The inner quotes are needed because table, from and to are SQL keywords.
  EXPECT_EQ(raw.execAndGet("SELECT \"table\" || '.' || \"from\" || '->' || \"to\" FROM "
                           "pragma_foreign_key_list('invoice_items')")
                .getString(),
            "invoices.invoice_id->id");
  // This setting belongs to a connection and not to the file. It shows that the foreign keys above
  // are declared but not enforced on this connection.
  EXPECT_EQ(raw.execAndGet("PRAGMA foreign_keys").getInt(), 0);

  // The seed row, with the column defaults.
  SQLite::Statement seed(
      raw, "SELECT id, feature_vat, language, invoice_language, invoice_currency, name, email FROM settings");
  ASSERT_TRUE(seed.executeStep());
  EXPECT_EQ(seed.getColumn(0).getInt(), 1);
  EXPECT_EQ(seed.getColumn(1).getInt(), 1);
  EXPECT_EQ(seed.getColumn(2).getString(), "pl");
  EXPECT_EQ(seed.getColumn(3).getString(), "pl");
  EXPECT_EQ(seed.getColumn(4).getString(), "PLN");
  // The name column has no default, so Test can only come from the seeding; the VAT, language and
  // currency values before it equal the column defaults.
  EXPECT_EQ(seed.getColumn(5).getString(), "Test");
  EXPECT_EQ(seed.getColumn(6).getString(), "");
  EXPECT_FALSE(seed.executeStep());

  // No LoadSettings call is needed here, as the start itself loads the row into memory. The keys
  // are not the column names: feature_vat is found as FeatureVat.
  auto settings = CurrentSettings();
  EXPECT_EQ((*settings)["Name"], "Test");
  EXPECT_EQ((*settings)["FeatureVat"], true);
  EXPECT_EQ((*settings)["Language"], "pl");
  EXPECT_EQ((*settings)["ID"], 1);
  // deleted_at is NULL in a live row and then gets no key, so a reader must ask contains before
  // using it.
  EXPECT_FALSE(settings->contains("DeletedAt"));
}

TEST(ConnectToDB, SecondStartChangesNothing) {
  TempDir dir;
  std::string path = (dir.Path() / "production.db").string();
  ::testing::internal::CaptureStderr();
  connectAsStartUpDoes(path);
  ::testing::internal::GetCapturedStderr();
  // The temporary connection closes at the end of the statement, so it holds no lock when the
  // second start opens the file. Mine differs from the seeded Test, so a renewed seeding would
  // show.
  SQLite::Database(path, SQLite::OPEN_READWRITE).exec("UPDATE settings SET name = 'Mine'");

  ::testing::internal::CaptureStderr();
  connectAsStartUpDoes(path);
  std::string log = ::testing::internal::GetCapturedStderr();
  for (const char* line : {"Database file does not exist", "Performing migrate",
                           "Database does not exists. Init database..", "Database init success."}) {
    EXPECT_EQ(log.find(line), std::string::npos) << line;
  }
  SQLite::Database raw(path, SQLite::OPEN_READONLY);
  EXPECT_EQ(raw.execAndGet("SELECT count(*) FROM settings").getInt(), 1);
  // Read from memory and not from the file: the second start must have loaded the changed row,
  // since the first one had put Test there.
  EXPECT_EQ((*CurrentSettings())["Name"], "Mine");
}

// A start that has nothing to change takes no write lock on the file: it neither waits for a reader
// that holds it (the start's own backup running beside it, a viewer the user left open) nor fails
// after the wait for that reader runs out.
TEST(ConnectToDB, SecondStartTakesNoWriteLockWhileTheFileIsRead) {
  TempDir dir;
  std::string path = (dir.Path() / "production.db").string();
  ::testing::internal::CaptureStderr();
  connectAsStartUpDoes(path);
  ::testing::internal::GetCapturedStderr();

  SQLite::Database reader(path, SQLite::OPEN_READONLY);
  // BEGIN alone takes no lock in SQLite; the SELECT after it takes the shared lock, and the open
  // transaction keeps it until COMMIT.
  reader.exec("BEGIN");
  EXPECT_EQ(reader.execAndGet("SELECT count(*) FROM settings").getInt(), 1);  // holds the shared lock
  ::testing::internal::CaptureStderr();
  // ConnectToDB and not the start-up call, because it reports failure as an exception that the
  // test can catch, whereas the other would end the whole test program.
  EXPECT_NO_THROW(ConnectToDB(path, testing::ProgramSchema()));
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("upgrade failed"), std::string::npos) << log;
  reader.exec("COMMIT");
}

TEST(ConnectToDB, UnopenableFileFailsWithoutCreatingAnything) {
  TempDir dir;
  // SQLite creates a missing file but not a missing folder, so opening this path has to fail.
  std::string path = (dir.Path() / "missing-folder" / "production.db").string();
  ::testing::internal::CaptureStderr();
  try {
    ConnectToDB(path, testing::ProgramSchema());
    FAIL() << "opened " << path;
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed to connect database");
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "missing-folder"));
}

TEST(ConnectToDB, StartUpEndsWithStatusTwoWhenTheDatabaseCannotBeOpened) {
  TempDir dir;
  std::string path = (dir.Path() / "missing-folder" / "production.db").string();
  // EXPECT_EXIT runs the statement in a child process, so the exit ends only that one. The status
  // must be 2 and the text must appear in the child's stderr.
  EXPECT_EXIT(connectAsStartUpDoes(path), ::testing::ExitedWithCode(2), "failed to connect database");
}

// A file as an earlier version left it: products without their last two columns, no invoice tables.
void writeEarlierFile(const std::string& path) {
  SQLite::Database raw(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  raw.exec(
      "CREATE TABLE `settings` (`id` integer,`feature_vat` numeric DEFAULT true,`language` text DEFAULT "
      "\"pl\",`invoice_language` text DEFAULT \"pl\",`invoice_currency` text DEFAULT \"PLN\",`name` "
      "text,`email` text,`phone` text,`address1` text,`address2` text,`postcode` text,`town` "
      "text,`created_at` datetime,`updated_at` datetime,`deleted_at` datetime,PRIMARY KEY (`id`))");
  // These values differ from the seeded Test and the default pl, so an upgrade that overwrote them
  // would be noticed.
  raw.exec("INSERT INTO settings (id, name, language) VALUES (1, 'Sklep Żółw', 'en')");
  raw.exec(
      "CREATE TABLE `products` (`id` integer,`name` text,`unit` text,`price` text,`created_at` "
      "datetime,`updated_at` datetime,`deleted_at` datetime,PRIMARY KEY (`id`))");
  // This one row matters twice: it must survive the upgrade, and it makes the NOT NULL column of a
  // later test impossible to add.
  raw.exec("INSERT INTO products (id, name, unit, price) VALUES (7, 'Kawa', 'kg', '12.5')");
  raw.exec("CREATE TABLE `customers` (`id` integer,`name` text,PRIMARY KEY (`id`))");
}

// Gives the column names in table order. An unknown table yields no rows and therefore an empty
// list, which a test below uses as proof that the table was not created.
std::vector<std::string> columnNames(const std::string& path, const std::string& table) {
  SQLite::Database raw(path, SQLite::OPEN_READONLY);
  SQLite::Statement q(raw, "SELECT name FROM pragma_table_info(?)");
  q.bind(1, table);
  std::vector<std::string> names;
  while (q.executeStep()) names.push_back(q.getColumn(0).getString());
  return names;
}

TEST(ConnectToDB, FileOfAnEarlierVersionGainsTheNewColumnsAndTablesAndKeepsItsRows) {
  TempDir dir;
  std::string path = (dir.Path() / "production.db").string();
  writeEarlierFile(path);
  ::testing::internal::CaptureStderr();
  connectAsStartUpDoes(path);
  std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_NE(log.find("Database upgrade: column products.zw added"), std::string::npos) << log;
  EXPECT_NE(log.find("Database upgrade: table invoices created"), std::string::npos) << log;
  // Adding to an existing file is a different path from the first start, so the message of that
  // path must not appear.
  EXPECT_EQ(log.find("Performing migrate"), std::string::npos) << log;

  // New columns come after the existing ones; the existing order is untouched.
  EXPECT_EQ(columnNames(path, "products"),
            (std::vector<std::string>{"id", "name", "unit", "price", "created_at", "updated_at", "deleted_at",
                                      "zw", "vat_rate"}));
  // Only the start of this list is fixed: the two old columns, then the first one added.
  // natural_person is second in a new file but third here, so SQL must address columns by name, as
  // their positions differ between a new file and an upgraded one.
  const std::vector<std::string> customers = columnNames(path, "customers");
  ASSERT_GE(customers.size(), 3u);
  EXPECT_EQ(customers[0], "id");
  EXPECT_EQ(customers[1], "name");
  EXPECT_EQ(customers[2], "natural_person");
  EXPECT_EQ(columnNames(path, "invoice_items").front(), "id");

  SQLite::Database raw(path, SQLite::OPEN_READONLY);
  // In SQL, joining with NULL gives NULL, so this text also proves that the old row got the
  // default 0 for zw rather than NULL.
  EXPECT_EQ(
      raw.execAndGet("SELECT name || '|' || unit || '|' || price || '|' || zw FROM products WHERE id = 7")
          .getString(),
      "Kawa|kg|12.5|0");
  EXPECT_EQ(raw.execAndGet("SELECT count(*) FROM settings").getInt(), 1);
  EXPECT_EQ((*CurrentSettings())["Name"], "Sklep Żółw");
  EXPECT_EQ((*CurrentSettings())["Language"], "en");

  // A second start finds nothing to do.
  ::testing::internal::CaptureStderr();
  connectAsStartUpDoes(path);
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("Database upgrade"), std::string::npos) << log;
}

// An upgrade is one unit: when a step fails, the steps that worked before it must not remain in
// the file either.
TEST(ConnectToDB, UpgradeThatCannotCompleteChangesNothing) {
  TempDir dir;
  std::string path = (dir.Path() / "production.db").string();
  writeEarlierFile(path);
  std::vector<storage::TableSchema> schema = testing::ProgramSchema();
  // SQLite cannot add a NOT NULL column without a default to a table that has rows.
  for (storage::TableSchema& t : schema) {
    if (t.table == "products") t.columns.push_back({"stock", "`stock` integer NOT NULL"});
  }
  const std::vector<std::string> productsBefore = columnNames(path, "products");
  ::testing::internal::CaptureStderr();
  // ConnectToDB is called directly because the start-up call takes only a path and could not be
  // given the altered schema.
  EXPECT_THROW(ConnectToDB(path, schema), std::runtime_error);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("database upgrade failed, nothing changed"), std::string::npos) << log;

  // zw and vat_rate must be missing as well, although SQLite could add both to this table without
  // trouble.
  EXPECT_EQ(columnNames(path, "products"), productsBefore);
  EXPECT_TRUE(columnNames(path, "invoices").empty());
}

// Settings are replaced and not edited in place: a load puts a new map in use, and whoever holds
// the earlier one can go on reading it unchanged.
TEST(LoadSettings, NullFeatureVatLeavesTheKeyOutAndAReaderKeepsItsMap) {
  TempDir dir;
  std::string path = (dir.Path() / "production.db").string();
  ::testing::internal::CaptureStderr();
  connectAsStartUpDoes(path);
  ::testing::internal::GetCapturedStderr();
  auto before = CurrentSettings();
  SQLite::Database(path, SQLite::OPEN_READWRITE)
      .exec("UPDATE settings SET feature_vat = NULL, language = 'en'");
  // A change written straight to the file is not seen in memory until LoadSettings reads the row
  // again.
  LoadSettings<models::Settings>();
  auto after = CurrentSettings();
  // NULL leaves FeatureVat out rather than making it false, so a reader has to treat the missing
  // key as a case of its own.
  EXPECT_FALSE(after->contains("FeatureVat"));
  EXPECT_EQ((*after)["Language"], "en");
  EXPECT_EQ((*before)["Language"], "pl");  // the map taken earlier is unchanged

  SQLite::Database(path, SQLite::OPEN_READWRITE)
      .exec("UPDATE settings SET deleted_at = '2025-01-01 10:00:00+01:00'");
  LoadSettings<models::Settings>();
  // The only row is marked deleted, so the load finds none and the map falls back to ID 0 and an
  // empty name; it does not keep the values of the load before.
  EXPECT_EQ((*CurrentSettings())["ID"], 0);
  EXPECT_EQ((*CurrentSettings())["Name"], "");
}

}  // namespace
}  // namespace quorvex::initializers
