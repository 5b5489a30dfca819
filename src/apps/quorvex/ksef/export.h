#pragma once
// The KSeF document of a stored invoice as it leaves the program: made afresh for a draft, made once
// and then kept for an issued invoice (models/ksef_document.h).

#include <cstdint>
#include <string>
#include <vector>

#include "apps/quorvex/ksef/document.h"
#include "apps/quorvex/models/issuing.h"

namespace quorvex::storage {
class Connection;
class Database;
}  // namespace quorvex::storage

namespace quorvex::ksef {

struct ExportedDocument {
  std::string Xml;
  std::string Sha256;  // of Xml, hex
  bool Kept = false;   // the invoice's kept document
};

// The document options of the program as now set: its name and version, the seller's exemption
// basis and cash accounting from the settings.
KsefOptions CurrentDocumentOptions();

// Whether a correction's document names the KSeF number of the invoice it corrects, as KSeF needs once
// that invoice has one.
bool NamesCorrectedKsefNumber(const std::string& xml, const models::Invoice& corrected);

// What KSeF refuses beyond the document itself: a proforma (never a KSeF document), an issue date
// after `today`, and a number that the
// same seller (by NIP) already gave another invoice, in any year (the program refuses the same number
// within a year when the invoice is saved; KSeF keys invoices on NIP, kind and number alone).
std::vector<KsefProblem> CheckBeforeSending(storage::Connection& connection, const models::Invoice& invoice,
                                            const models::CustomDate& today);

// The document of the live invoice `invoiceId`: the kept bytes when it has a kept document; otherwise
// a new document (CheckBeforeSending with today's date, then BuildKsefDocument), kept first when the
// invoice is issued. A correction names the KSeF number of the invoice it corrects: its document is
// kept only once that invoice has its number, and one kept before (by an earlier version) is made
// again while the correction is not on its way to KSeF. Throws KsefRefused for an invoice that cannot become
// a document or that KSeF would refuse, storage::RecordNotFound when there is no such invoice.
ExportedDocument ExportDocument(storage::Database& db, uint64_t invoiceId, const KsefOptions& options);
// The same inside the caller's write `tx`: a document kept is kept in that write.
ExportedDocument ExportDocument(storage::Connection& tx, uint64_t invoiceId, const KsefOptions& options);

// The keeper of the documents of invoices being issued (models/issuing.h), with these options: keeps the
// document when it can be made; an invoice KSeF would refuse is issued all the same (its export then
// names what is missing).
models::IssuedDocumentKeeper KeepIssuedDocuments(KsefOptions options);

}  // namespace quorvex::ksef
