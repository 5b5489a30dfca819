#pragma once
// The KSeF document of a stored invoice as it leaves the program: made afresh for a draft, made once
// and then kept for an issued invoice (models/ksef_document.h).

#include <cstdint>
#include <string>

#include "apps/quorvex/ksef/document.h"

namespace quorvex::storage {
class Database;
}

namespace quorvex::ksef {

struct ExportedDocument {
  std::string Xml;
  std::string Sha256;  // of Xml, hex
  bool Kept = false;   // the invoice's kept document
};

// The document of the live invoice `invoiceId`: the kept bytes when it has a kept document; otherwise
// a new document (BuildKsefDocument), kept first when the invoice is issued. Throws KsefRefused for
// an invoice that cannot become a document, storage::RecordNotFound when there is no such invoice.
ExportedDocument ExportDocument(storage::Database& db, uint64_t invoiceId, const KsefOptions& options);

}  // namespace quorvex::ksef
