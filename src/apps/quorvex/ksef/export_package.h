#pragma once
// A package of invoices KSeF exported: its parts decrypted (each AES-256-CBC with the export's key and
// IV) and joined into one ZIP archive, which holds one "{KSeF number}.xml" per invoice and
// "_metadata.json" listing them (KSeF number, invoice number, permanent storage date, seller, hash).

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "apps/quorvex/ksef/client.h"

namespace quorvex::ksef {

// A package that cannot be used: a part that does not decrypt or does not match its hash, an archive
// that does not open, metadata that does not read, an invoice listed without its file or whose bytes
// do not hash to what the metadata says. Nothing of such a package is kept.
class BadPackage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PackagedInvoice {
  std::string KsefNumber;
  std::string InvoiceNumber;
  std::string PermanentStorageDate;
  std::string SellerNip;
  std::string Xml;  // the document's bytes, whose Base64 SHA-256 is the metadata's invoiceHash
};

// The ZIP archive of the parts, in their order. Throws BadPackage.
std::string DecryptPackage(const std::vector<PackagePart>& parts, const std::vector<std::string>& encrypted,
                           std::string_view key, std::string_view iv);

// The invoices the archive's metadata lists, each once (the first time its KSeF number is listed),
// in the metadata's order. Throws BadPackage.
std::vector<PackagedInvoice> ReadExportPackage(std::string_view zip);

}  // namespace quorvex::ksef
