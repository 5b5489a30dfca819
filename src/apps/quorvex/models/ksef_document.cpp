/*
 * Hashes a document and stores it for its invoice, at most once while one is kept.
 */
#include "apps/quorvex/models/ksef_document.h"

#include <stdexcept>

#include "platform/crypto/crypto.h"
#include "platform/storage/query.h"

namespace quorvex::models {

std::string Sha256Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (char c : crypto::Sha256(bytes)) {
    // Where char is signed, a byte above 0x7F would otherwise give a negative index.
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0x0F]);
  }
  return hex;
}

KsefDocument KeepDocument(storage::Connection& tx, uint64_t invoiceId, std::string xml) {
  if (std::optional<KsefDocument> kept = KeptDocument(tx, invoiceId)) return *kept;
  KsefDocument document;
  document.InvoiceID = invoiceId;
  // The hash must be taken before the next line moves `xml` away.
  document.Sha256 = Sha256Hex(xml);
  document.Xml = std::move(xml);
  storage::Insert(tx, document);
  return document;
}

}  // namespace quorvex::models
