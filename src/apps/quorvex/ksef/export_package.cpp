/*
 * Turns the downloaded parts of a KSeF export into verified invoices in two steps. DecryptPackage
 * decrypts the parts, checks them against the sizes and hashes KSeF announced and joins them into
 * a ZIP archive in memory. ReadExportPackage then opens that archive and lets its metadata decide
 * which invoices come out, pairing them with their XML files by KSeF number. Trouble found on the
 * way ends the whole package with BadPackage, so the caller gets no partial list.
 */
#include "apps/quorvex/ksef/export_package.h"

#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "apps/quorvex/ksef/ksef_number.h"
#include "platform/archive/zip.h"
#include "platform/crypto/crypto.h"

namespace quorvex::ksef {

namespace {

using nlohmann::json;

// A missing key and a value that is not a string both give "", so optional metadata does not end
// the package.
std::string textOf(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string DecryptPackage(const std::vector<PackagePart>& parts, const std::vector<std::string>& encrypted,
                           std::string_view key, std::string_view iv) {
  // Parts and ciphertexts are paired by index, so the two lists must have the same length and
  // order.
  if (parts.size() != encrypted.size()) throw BadPackage("paczka KSeF: brak części");
  std::string zip;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string plain;
    try {
      plain = crypto::AesCbcDecrypt(key, iv, encrypted[i]);
    } catch (const crypto::CryptoError&) {
      throw BadPackage(fmt::format("paczka KSeF: części {} nie da się odszyfrować", parts[i].ordinal));
    }
    // Decryption that succeeds does not prove the right bytes came out, because CBC padding can
    // fit by chance. Size and hash are therefore checked on the plain text before it joins the
    // archive.
    if (static_cast<int64_t>(plain.size()) != parts[i].partSize ||
        crypto::Base64(crypto::Sha256(plain)) != parts[i].partHash) {
      throw BadPackage(
          fmt::format("paczka KSeF: odszyfrowana część {} nie zgadza się ze skrótem podanym przez KSeF",
                      parts[i].ordinal));
    }
    zip += plain;
  }
  return zip;
}

std::vector<PackagedInvoice> ReadExportPackage(std::string_view zip) {
  std::vector<archive::ZipEntry> entries;
  try {
    entries = archive::ReadZip(zip);
  } catch (const archive::ZipError& e) {
    throw BadPackage(std::string("paczka KSeF nie jest poprawnym archiwum: ") + e.what());
  }
  std::map<std::string, std::string> files;
  // Points into `entries`, which must stay alive and unchanged in size until the metadata is
  // parsed.
  const std::string* metadata = nullptr;
  for (archive::ZipEntry& entry : entries) {
    if (entry.name == "_metadata.json") {
      metadata = &entry.bytes;
    } else {
      // The first file under a repeated name is kept, as emplace does not overwrite.
      files.emplace(entry.name, std::move(entry.bytes));
    }
  }
  if (!metadata) throw BadPackage("paczka KSeF nie zawiera pliku _metadata.json");
  // The false argument makes the parser return a discarded value instead of throwing, so broken
  // JSON also ends as BadPackage.
  const json meta = json::parse(*metadata, nullptr, false);
  if (meta.is_discarded() || !meta.is_object() || !meta.contains("invoices") || !meta["invoices"].is_array())
    throw BadPackage("paczka KSeF: nieczytelny plik _metadata.json");
  std::vector<PackagedInvoice> out;
  std::set<std::string> seen;
  for (const json& entry : meta["invoices"]) {
    if (!entry.is_object()) throw BadPackage("paczka KSeF: nieczytelny wpis w _metadata.json");
    PackagedInvoice invoice;
    invoice.KsefNumber = textOf(entry, "ksefNumber");
    // Checked before the number is used to look up a file; callers may then rely on its first ten
    // characters being the digits of a NIP.
    if (!IsKsefNumber(invoice.KsefNumber))
      throw BadPackage("paczka KSeF: _metadata.json podaje błędny numer KSeF: " + invoice.KsefNumber);
    if (!seen.insert(invoice.KsefNumber).second) continue;
    invoice.InvoiceNumber = textOf(entry, "invoiceNumber");
    invoice.PermanentStorageDate = textOf(entry, "permanentStorageDate");
    if (auto seller = entry.find("seller"); seller != entry.end() && seller->is_object())
      invoice.SellerNip = textOf(*seller, "nip");
    auto file = files.find(invoice.KsefNumber + ".xml");
    if (file == files.end()) throw BadPackage("paczka KSeF nie zawiera faktury " + invoice.KsefNumber);
    // A missing invoiceHash reads as "" and cannot equal the Base64 text of a hash, so an invoice
    // without one is refused too.
    if (crypto::Base64(crypto::Sha256(file->second)) != textOf(entry, "invoiceHash")) {
      throw BadPackage("paczka KSeF: faktura " + invoice.KsefNumber +
                       " nie zgadza się ze skrótem podanym w _metadata.json");
    }
    invoice.Xml = file->second;
    out.push_back(std::move(invoice));
  }
  return out;
}

}  // namespace quorvex::ksef
