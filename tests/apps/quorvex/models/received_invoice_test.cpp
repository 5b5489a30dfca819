// Keeping received invoices in a real database file: the exact bytes with their SHA-256 and the fields
// read, a document that cannot be read kept with its reason, the same document never kept twice (by
// KSeF number or by hash, a file's copy gaining its KSeF number), and the user's fields changed one by
// one without touching the rest.
#include "apps/quorvex/models/received_invoice.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/crypto/crypto.h"
#include "platform/storage/query.h"
#include "support/storage_fixture.h"

namespace quorvex::testing {
namespace {

using models::ReceivedInvoice;

// Binary mode keeps line ends as they are in the file, which matters because the tests compare
// bytes and hashes. EXPECT_TRUE is used because a fatal ASSERT cannot stand in a function that
// returns a value; a missing file fails the test and yields an empty string.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUORVEX_SOURCE_DIR) + "/tests/fixtures/received/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Shared by different documents on purpose: the tests can then tell a match by KSeF number from a
// match by content.
constexpr const char* kNumber = "5260250274-20260302-0A1B2C3D4E5F-E4";

// The base class is constructed first, so db_ already exists when this constructor creates the one
// table the tests need.
class ReceivedStorage : public StorageTest {
 protected:
  ReceivedStorage() {
    storage::Connection c = db_->Acquire();
    storage::CreateTables(c, {storage::SchemaOf<ReceivedInvoice>()});
  }
  // Counts the table's rows with plain SQL, so a second copy shows up even if the model's own
  // lists would leave it out.
  int64_t count() { return std::stoll(Scalar("SELECT count(*) FROM received_invoices")); }
};

TEST_F(ReceivedStorage, KeepsTheExactBytesAndTheFieldsReadOnce) {
  // Bytes a parser would change: a BOM-less prolog, CRLF line ends and a trailing blank line.
  std::string xml = fixture("fa3_zal_eur.xml");
  // After the insert the newline sits at at + 1, so the search must go on from at + 2; from at + 1
  // it would find the same newline forever. In "a\nb" the newline moves from 1 to 2 and the search
  // resumes at 3.
  for (auto at = xml.find('\n'); at != std::string::npos; at = xml.find('\n', at + 2)) xml.insert(at, "\r");
  xml += "\r\n";
  const models::KeptReceived kept = models::KeepReceived(
      *db_, models::ReceivedInvoiceOf(xml, kNumber, models::kFromKsef, "2026-04-10T08:00:01Z"));
  EXPECT_FALSE(kept.Existing);
  const ReceivedInvoice stored = storage::FindByID<ReceivedInvoice>(*db_, kept.Invoice.ID);
  // Catches any step that parses the document and writes it out again, since that would lose the
  // carriage returns added above.
  EXPECT_EQ(stored.Xml.bytes, xml);
  EXPECT_EQ(stored.Sha256, crypto::Base64(crypto::Sha256(xml)));
  EXPECT_EQ(stored.KsefStoredAt, "2026-04-10T08:00:01Z");
  EXPECT_EQ(stored.ReadError, "");
  EXPECT_EQ(stored.Kind, "ZAL");
  EXPECT_EQ(stored.Currency, "EUR");
  EXPECT_EQ(stored.Gross.String(), "2460");
  EXPECT_EQ(stored.IssueDate.Text(), "2026-04-10");
  // Both sides are parsed first, so key order and spacing in the stored text do not matter.
  EXPECT_EQ(nlohmann::json::parse(stored.Rates),
            nlohmann::json::parse(R"([{"rate":"23","net":"2000","vat":"460"}])"));
  // Asks the database for the type of the stored value, which reading through the model would not
  // show.
  EXPECT_EQ(TypeOf("received_invoices", "issue_date", stored.ID), "text");

  // The same bytes and number again must lead back to the first row, with its ID, and add none.
  const models::KeptReceived again =
      models::KeepReceived(*db_, models::ReceivedInvoiceOf(xml, kNumber, models::kFromKsef));
  EXPECT_TRUE(again.Existing);
  EXPECT_EQ(again.Invoice.ID, kept.Invoice.ID);
  EXPECT_EQ(count(), 1);
}

TEST_F(ReceivedStorage, KeepsADocumentThatCannotBeReadWithItsBytesAndReason) {
  // The length is given because the text holds a zero byte: without it the string would end after
  // the 9 characters of the tag. The zero is byte 9 and the invalid 0xff byte 10, counted from 0,
  // which is the position named in the expected reason.
  const std::string bytes = std::string("<Faktura>\0\xff", 11);
  const models::KeptReceived kept =
      models::KeepReceived(*db_, models::ReceivedInvoiceOf(bytes, kNumber, models::kFromKsef));
  const ReceivedInvoice stored = storage::FindByID<ReceivedInvoice>(*db_, kept.Invoice.ID);
  EXPECT_EQ(stored.Xml.bytes, bytes);
  EXPECT_EQ(stored.ReadError, "dokument nie jest tekstem UTF-8 (bajt 10)");
  EXPECT_EQ(stored.Number, "");
  const nlohmann::json shown = models::ReceivedJson(stored);
  // Amounts that were never read are shown as null, so they cannot be taken for a real 0.
  EXPECT_TRUE(shown["total"].is_null());
  EXPECT_TRUE(shown["owed"].is_null());
  EXPECT_EQ(shown["rates"], nlohmann::json::array());
  EXPECT_EQ(models::ListReceived(*db_, 2026).size(), 1u) << "listed in every year";
}

TEST_F(ReceivedStorage, AFileKeptBeforeItsKsefNumberWasKnownGainsIt) {
  const std::string xml = fixture("fa3_vat.xml");
  const models::KeptReceived file =
      models::KeepReceived(*db_, models::ReceivedInvoiceOf(xml, "", models::kFromFile));
  EXPECT_EQ(file.Invoice.Source, "file");
  // The first copy has no KSeF number, so only the hash of its bytes can match it here. The
  // existing row then takes both the number and the new source.
  const models::KeptReceived fromKsef =
      models::KeepReceived(*db_, models::ReceivedInvoiceOf(xml, kNumber, models::kFromKsef));
  EXPECT_TRUE(fromKsef.Existing);
  EXPECT_EQ(fromKsef.Invoice.ID, file.Invoice.ID);
  EXPECT_EQ(Scalar("SELECT ksef_number || ' ' || source FROM received_invoices"),
            std::string(kNumber) + " ksef");
  EXPECT_EQ(count(), 1);
  // Another document under a known number is the kept one: KSeF numbers name one document.
  EXPECT_TRUE(models::KeepReceived(
                  *db_, models::ReceivedInvoiceOf(fixture("fa3_kor.xml"), kNumber, models::kFromKsef))
                  .Existing);
  EXPECT_EQ(count(), 1);
}

TEST_F(ReceivedStorage, TheUserChangesOnlyTheFieldsGiven) {
  const uint64_t id = models::KeepReceived(
                          *db_, models::ReceivedInvoiceOf(fixture("fa3_vat.xml"), kNumber, models::kFromKsef))
                          .Invoice.ID;
  // A field left unset in ReceivedChanges means no change. The second change sets only the note
  // and the booked flag, so the payment saved by the first must still be there afterwards.
  models::ReceivedChanges paid;
  paid.PaidAmount = money::Decimal::FromString("1500.54");
  paid.PaidDate = models::CustomDate::Parse("2026-03-09");
  ReceivedInvoice changed = models::ChangeReceived(*db_, id, paid);
  // A fully paid invoice owes the text "0", unlike an unreadable one, whose owed is null.
  EXPECT_EQ(models::ReceivedJson(changed)["owed"], "0");
  models::ReceivedChanges note;
  note.Note = "przelew z konta firmowego";
  note.Booked = true;
  changed = models::ChangeReceived(*db_, id, note);
  // Read back from the database, because the returned object could be right while the row is not.
  const ReceivedInvoice stored = storage::FindByID<ReceivedInvoice>(*db_, id);
  EXPECT_EQ(stored.PaidAmount.String(), "1500.54");
  EXPECT_EQ(stored.PaidDate.Text(), "2026-03-09");
  EXPECT_TRUE(stored.Booked);
  EXPECT_EQ(stored.Note, "przelew z konta firmowego");
  EXPECT_EQ(stored.Number, "FV/0312/03/2026");
  // Only one invoice was kept, so id + 1 names no row; the change must throw and not pass
  // silently.
  EXPECT_THROW(models::ChangeReceived(*db_, id + 1, note), storage::RecordNotFound);
}

}  // namespace
}  // namespace quorvex::testing
