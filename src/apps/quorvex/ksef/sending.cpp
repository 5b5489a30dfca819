#include "apps/quorvex/ksef/sending.h"

#include <fmt/format.h>

#include <chrono>

#include "apps/quorvex/ksef/certificates.h"
#include "apps/quorvex/ksef/connection.h"
#include "apps/quorvex/ksef/export.h"
#include "apps/quorvex/ksef/nip.h"
#include "apps/quorvex/ksef/sending_queue.h"
#include "apps/quorvex/ksef/verify_url.h"
#include "apps/quorvex/models/correction.h"
#include "apps/quorvex/models/issuing.h"
#include "apps/quorvex/models/ksef_submission.h"
#include "apps/quorvex/models/offline_deadline.h"
#include "apps/quorvex/models/payments.h"
#include "apps/quorvex/models/proforma.h"
#include "platform/crypto/crypto.h"
#include "platform/storage/query.h"
#include "utils/log.h"

namespace quorvex::ksef {

namespace {

// The invoice waiting in the queue, not yet handed to KSeF, becomes an offline invoice (or an offline
// one takes another mode): sent with offlineMode true as soon as KSeF can be reached.
models::Invoice issueQueuedOffline(storage::Database& db, uint64_t id, models::OfflineMode mode,
                                   const std::string& environment) {
  const Endpoint endpoint = EndpointOf(environment);
  // KOD II is signed before the write, which it need not hold up: for the document kept with the
  // submission (one made later by the queue gets its KOD II there).
  std::string certificateUrl;
  std::string signedHash;
  {
    storage::Connection connection = db.Acquire();
    const std::optional<models::KsefSubmission> waiting = models::LatestSubmission(connection, id);
    if (waiting && waiting->VerifyUrlCert.empty() && !waiting->InvoiceHash.empty()) {
      signedHash = waiting->InvoiceHash;
      certificateUrl = OfflineCertificateUrl(endpoint.qrHost, waiting->SellerNip, signedHash);
    }
  }
  db.Write([&](storage::Connection& tx) {
    const models::Invoice stored = storage::FindByID<models::Invoice>(tx, id);
    std::optional<models::KsefSubmission> submission = models::LatestSubmission(tx, id);
    const bool waiting =
        stored.KsefState == models::KsefState::Queued || stored.KsefState == models::KsefState::Offline;
    if (!waiting || !submission || submission->Stage != models::SubmissionStage::Queued)
      throw AlreadySubmitted();
    submission->Offline = true;
    submission->NextTryMs = 0;
    if (submission->VerifyUrlCert.empty() && submission->InvoiceHash == signedHash)
      submission->VerifyUrlCert = certificateUrl;
    models::SaveSubmission(tx, *submission);
    models::SetInvoiceKsefState(tx, id, models::KsefState::Offline, "");
    models::SetInvoiceOffline(tx, id, mode,
                              models::DeadlineAtIssue(mode, stored.InvoiceDate, models::Today()));
  });
  WakeSendingQueue();
  return storage::FindByID<models::Invoice>(db, id);
}

}  // namespace

models::Invoice QueueForSending(storage::Database& db, uint64_t id, models::OfflineMode mode,
                                const KsefOptions& options, const std::string& environment) {
  const bool offline = mode != models::OfflineMode::None;
  models::Invoice invoice = storage::FindByID<models::Invoice>(db, id);
  if (offline &&
      (invoice.KsefState == models::KsefState::Queued || invoice.KsefState == models::KsefState::Offline)) {
    return issueQueuedOffline(db, id, mode, environment);
  }
  if (models::IsSubmitted(invoice.KsefState)) throw AlreadySubmitted();
  if (models::IsProforma(invoice)) throw KsefRefused({{"Invoice.Kind", "ksef", models::kProformaNotSent}});
  const std::string seller = NormalizeNip(invoice.MeNip).value_or("");
  if (seller.empty()) {
    throw KsefRefused({{"Invoice.MeNip", "ksef", "KSeF przyjmuje faktury sprzedawcy z numerem NIP"}});
  }
  const Endpoint endpoint = EndpointOf(environment);
  if (models::IsCorrection(invoice)) {
    // KSeF takes a correction after the invoice it corrects, naming that invoice's KSeF number: the
    // queue holds it until the invoice has one, which it gets only when it is on its way.
    storage::Connection connection = db.Acquire();
    const models::Invoice corrected = models::CorrectedInvoice(connection, invoice);
    if (corrected.KsefNumber.empty() && !models::IsSubmitted(corrected.KsefState)) {
      throw KsefRefused({{"Invoice.CorrectedID", "ksef",
                          "najpierw wyślij do KSeF fakturę korygowaną " + corrected.InvoiceNumber}});
    }
  }
  // A draft becomes an issued invoice only when it can be sent: the check makes its document unkept.
  if (!invoice.IssuedAt) {
    ExportDocument(db, id, options);
    models::IssueInvoice(db, id, KeepIssuedDocuments(options));
  }
  const ExportedDocument document = ExportDocument(db, id, options);
  // KOD II is signed before the write, which it need not hold up.
  const std::string certificateUrl =
      offline && document.Kept
          ? OfflineCertificateUrl(endpoint.qrHost, seller, crypto::Base64(crypto::Sha256(document.Xml)))
          : std::string();
  db.Write([&](storage::Connection& tx) {
    models::Invoice stored = storage::FindByID<models::Invoice>(tx, id);
    if (models::IsSubmitted(stored.KsefState)) throw AlreadySubmitted();
    models::KsefSubmission submission;
    submission.InvoiceID = id;
    submission.Stage = models::SubmissionStage::Queued;
    submission.Offline = offline;
    submission.SellerNip = seller;
    // A document not kept yet (a correction whose invoice has no KSeF number so far) is made, and its
    // verification address with it, when the queue sends it.
    if (document.Kept) {
      submission.InvoiceHash = crypto::Base64(crypto::Sha256(document.Xml));
      submission.VerifyUrl = VerifyUrl(endpoint.qrHost, seller, stored.InvoiceDate.Text(), document.Xml);
      submission.VerifyUrlCert = certificateUrl;
    }
    storage::Insert(tx, submission);
    models::SetInvoiceKsefState(tx, id, offline ? models::KsefState::Offline : models::KsefState::Queued, "");
    models::SetInvoiceOffline(tx, id, mode,
                              models::DeadlineAtIssue(mode, stored.InvoiceDate, models::Today()));
  });
  WakeSendingQueue();
  return storage::FindByID<models::Invoice>(db, id);
}

std::string OfflineCertificateUrl(std::string_view qrHost, const std::string& sellerNip,
                                  std::string_view invoiceHash) {
  if (invoiceHash.empty() || sellerNip.empty()) return {};
  const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  std::optional<SigningCertificate> offline;
  try {
    offline = CertificateFor("Offline", now);
    if (!offline) return {};
    // The context is the seller's own NIP, as the program signs in to KSeF for the seller.
    std::string url =
        CertificateVerifyUrl(qrHost, sellerNip, sellerNip, offline->description.serial,
                             crypto::Base64Url(crypto::FromBase64(invoiceHash)), offline->privateKeyPem);
    crypto::Wipe(offline->privateKeyPem);
    return url;
  } catch (const std::exception& e) {
    // A key this system cannot sign with (Windows until its signing is written), or a certificate file
    // it cannot read: the invoice is issued and sent all the same, without KOD II.
    if (offline) crypto::Wipe(offline->privateKeyPem);
    LogLine(fmt::format("KSeF: KOD II not made{}: {}",
                        offline ? " with the Offline certificate " + offline->description.fingerprint : "",
                        e.what()));
    return {};
  }
}

std::string UpoOf(storage::Database& db, uint64_t id) {
  storage::Connection connection = db.Acquire();
  std::optional<models::KsefSubmission> latest = models::LatestSubmission(connection, id);
  return latest ? latest->Upo : std::string();
}

}  // namespace quorvex::ksef
