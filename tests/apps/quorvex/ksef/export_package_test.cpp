// The packages KSeF exports invoices in: parts decrypted and checked against their hashes, the ZIP
// archive read within limits, and _metadata.json's list matched to the invoices' files and hashes.
#include "apps/quorvex/ksef/export_package.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "apps/quorvex/ksef/ksef_number.h"
#include "platform/archive/zip.h"
#include "platform/crypto/crypto.h"

namespace quorvex::ksef {
namespace {

using nlohmann::json;

// Builds KSeF export packages in memory and checks how they are decrypted, unpacked and matched to
// their metadata. The helpers make list entries whose hashes agree with the files, and the refusal
// cases then spoil single details. Decryption is tried separately, on an archive cut into
// encrypted parts, and so is the ZIP reader, against its limits.
const std::string kFirst = MakeKsefNumber("5260250274", "20261201", "0A1B2C3D4E5F");
const std::string kSecond = MakeKsefNumber("5260250274", "20261202", "00000000ABCD");

// The hash is taken over the raw XML bytes, so the entry matches a file written from the same
// string. substr(11, 8) cuts the date out of the number: 5260250274-20261201-... gives
// FV/20261201.
json listed(const std::string& number, const std::string& xml) {
  return {{"ksefNumber", number},
          {"invoiceNumber", "FV/" + number.substr(11, 8)},
          {"permanentStorageDate", "2026-12-01T10:00:00.000001+00:00"},
          {"seller", {{"nip", "5260250274"}}},
          {"invoiceHash", crypto::Base64(crypto::Sha256(xml))}};
}

// Null metadata leaves _metadata.json out, which is how the "no metadata" case is made.
std::string package(const json& metadata, const std::vector<archive::ZipEntry>& files) {
  std::vector<archive::ZipEntry> entries = files;
  if (!metadata.is_null()) entries.push_back({"_metadata.json", metadata.dump()});
  return archive::WriteZip(entries);
}

TEST(ExportPackage, ReadsEachListedInvoiceOnceWithItsBytes) {
  // The CRLF here and the two-byte UTF-8 letter in b would expose a reader that normalised line
  // ends or re-encoded text.
  const std::string a = "<Faktura>a</Faktura>\r\n";
  const std::string b = std::string("<Faktura>b \xC5\x82</Faktura>");
  const std::string zip =
      package({{"invoices", json::array({listed(kFirst, a), listed(kSecond, b), listed(kFirst, a)})}},
              {{kFirst + ".xml", a}, {kSecond + ".xml", b}, {"readme.txt", "not listed"}});
  // kFirst is listed twice and readme.txt not at all, so three list entries yield two invoices, in
  // list order.
  const std::vector<PackagedInvoice> invoices = ReadExportPackage(zip);
  ASSERT_EQ(invoices.size(), 2u);
  EXPECT_EQ(invoices[0].KsefNumber, kFirst);
  EXPECT_EQ(invoices[0].Xml, a);
  EXPECT_EQ(invoices[0].SellerNip, "5260250274");
  EXPECT_EQ(invoices[0].PermanentStorageDate, "2026-12-01T10:00:00.000001+00:00");
  EXPECT_EQ(invoices[1].KsefNumber, kSecond);
  EXPECT_EQ(invoices[1].Xml, b);
  EXPECT_TRUE(ReadExportPackage(package({{"invoices", json::array()}}, {})).empty());
}

TEST(ExportPackage, RefusesAPackageThatCannotBeTrusted) {
  const std::string a = "<Faktura>a</Faktura>";
  const json good = {{"invoices", json::array({listed(kFirst, a)})}};
  json badNumber = good;
  // The archive of this case holds a file under the same bad name with the right hash, so only the
  // check of the number itself can refuse it.
  badNumber["invoices"][0]["ksefNumber"] = "../" + kFirst;
  json otherHash = good;
  otherHash["invoices"][0]["invoiceHash"] = crypto::Base64(crypto::Sha256("<Faktura>b</Faktura>"));
  struct Case {
    const char* name;
    std::string zip;
    std::string message;
  } cases[] = {
      {"not an archive", "PK\x03\x04 but nothing more", "paczka KSeF nie jest poprawnym archiwum: "},
      {"no metadata", package(nullptr, {{kFirst + ".xml", a}}),
       "paczka KSeF nie zawiera pliku _metadata.json"},
      {"metadata that is not JSON", archive::WriteZip({{"_metadata.json", "{\"invoices\": ["}}),
       "paczka KSeF: nieczytelny plik _metadata.json"},
      {"metadata without a list", package({{"faktury", json::array()}}, {}),
       "paczka KSeF: nieczytelny plik _metadata.json"},
      {"a listed invoice without its file", package(good, {}), "paczka KSeF nie zawiera faktury " + kFirst},
      {"bytes that do not hash to the metadata's", package(otherHash, {{kFirst + ".xml", a}}),
       "paczka KSeF: faktura " + kFirst + " nie zgadza się ze skrótem podanym w _metadata.json"},
      {"a name that is not a KSeF number", package(badNumber, {{"../" + kFirst + ".xml", a}}),
       "paczka KSeF: _metadata.json podaje błędny numer KSeF: ../" + kFirst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadExportPackage(c.zip);
      ADD_FAILURE() << "read";
    } catch (const BadPackage& e) {
      // Only the start is compared, as the message for a broken archive may go on after its colon.
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
    }
  }
}

TEST(ExportPackage, DecryptsPartsInOrderAndRefusesOnesThatDoNotMatch) {
  const std::string key = crypto::RandomBytes(32);
  const std::string iv = crypto::RandomBytes(16);
  const std::string zip = package({{"invoices", json::array()}}, {{"x.txt", std::string(3000, 'x')}});
  std::vector<PackagePart> parts;
  std::vector<std::string> encrypted;
  // Each 100-byte slice is encrypted on its own with the same key and IV. Ordinals start at 1, and
  // size and hash describe the plain bytes, so they can be checked only after decryption.
  for (std::size_t at = 0, n = 1; at < zip.size(); at += 100, ++n) {
    const std::string plain = zip.substr(at, 100);
    encrypted.push_back(crypto::AesCbcEncrypt(key, iv, plain));
    PackagePart part;
    part.ordinal = static_cast<int>(n);
    part.partSize = static_cast<int64_t>(plain.size());
    part.partHash = crypto::Base64(crypto::Sha256(plain));
    parts.push_back(part);
  }
  // With more than two parts the first two are both full 100 bytes, so swapping them leaves the
  // sizes right and only the hashes wrong.
  ASSERT_GT(parts.size(), 2u);
  EXPECT_EQ(DecryptPackage(parts, encrypted, key, iv), zip);

  std::vector<std::string> swapped = encrypted;
  std::swap(swapped[0], swapped[1]);
  // The inner catch checks the message, then rethrows so that EXPECT_THROW still sees the
  // exception.
  EXPECT_THROW(
      {
        try {
          DecryptPackage(parts, swapped, key, iv);
        } catch (const BadPackage& e) {
          EXPECT_STREQ(e.what(),
                       "paczka KSeF: odszyfrowana część 1 nie zgadza się ze skrótem podanym przez KSeF");
          throw;
        }
      },
      BadPackage);
  std::vector<std::string> cut = encrypted;
  // CBC ciphertext comes in whole 16-byte blocks, which one byte less breaks.
  cut[1].pop_back();
  EXPECT_THROW(DecryptPackage(parts, cut, key, iv), BadPackage);
  EXPECT_THROW(DecryptPackage(parts, {encrypted[0]}, key, iv), BadPackage);
}

TEST(ExportPackage, ReadsArchivesOnlyWithinTheirLimits) {
  const std::string zeros(100000, '\0');  // deflates to a few hundred bytes
  struct Case {
    const char* name;
    std::vector<archive::ZipEntry> entries;
    // In order: number of entries, inflated bytes of one entry, inflated bytes of all together.
    archive::ZipLimits limits;
    const char* error;  // nullptr: read
  } cases[] = {
      {"within", {{"a", "12345"}, {"b/", ""}, {"b/c", zeros}}, {3, 100000, 100005}, nullptr},
      {"too many entries", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {2, 10, 10}, "ZIP: too many entries (3)"},
      {"one entry inflating too far", {{"a", zeros}}, {5, 99999, 1000000}, "ZIP: a is larger than allowed"},
      {"all entries too large together",
       {{"a", zeros}, {"b", zeros}},
       {5, 100000, 150000},
       "ZIP: the files are larger than allowed"},
  };
  // The first case sits exactly on its limits, which are therefore inclusive: 5 + 100000 = 100005
  // bytes in total. In the last, each entry keeps to 100000 but the two make 200000, over 150000.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zip = archive::WriteZip(c.entries);
    if (!c.error) {
      const std::vector<archive::ZipEntry> read = archive::ReadZip(zip, c.limits);
      ASSERT_EQ(read.size(), 2u) << "folders are left out";
      EXPECT_EQ(read[0].bytes, "12345");
      EXPECT_EQ(read[1].name, "b/c");
      EXPECT_EQ(read[1].bytes, zeros);
      // So small an archive shows that the zeros were deflated: its own size says little about
      // what it inflates to.
      EXPECT_LT(zip.size(), 2000u);
      continue;
    }
    try {
      archive::ReadZip(zip, c.limits);
      ADD_FAILURE() << "read";
    } catch (const archive::ZipError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

}  // namespace
}  // namespace quorvex::ksef
