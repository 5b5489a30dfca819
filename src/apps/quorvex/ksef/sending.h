#pragma once
// Putting an invoice on the KSeF sending queue: the invoice is issued (a draft is issued now), its
// document kept, and a submission recorded; the queue (ksef/sending_queue.h) sends it in the
// background.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "apps/quorvex/ksef/document.h"
#include "apps/quorvex/models/invoice.h"

namespace quorvex::storage {
class Database;
}

namespace quorvex::ksef {

// The invoice is already queued, being sent, sent, or waiting as an offline invoice.
class AlreadySubmitted : public std::runtime_error {
 public:
  AlreadySubmitted() : std::runtime_error("faktura jest już wysłana do KSeF lub czeka w kolejce") {}
};

// Queues the live invoice `id`: state queued (or, with an offline `mode`, state offline: issued offline
// in that mode, its deadline recorded (models/offline_deadline.h), and sent with offlineMode true when
// KSeF can be reached). An invoice waiting in the queue (KSeF cannot be reached, say) can still be
// issued offline, and an offline invoice not yet handed to KSeF can take another mode (an emergency
// announced meanwhile): it is then sent with offlineMode true; one KSeF may have taken already is
// AlreadySubmitted. A draft is checked as a document first and issued only when it
// can be one. The document sent is the kept document; its verification address uses the environment's
// QR host. Throws storage::RecordNotFound, KsefRefused (the document's problems, or no seller NIP),
// AlreadySubmitted; BadEndpoint when QUORVEX_KSEF_URL is refused.
models::Invoice QueueForSending(storage::Database& db, uint64_t id, models::OfflineMode mode,
                                const KsefOptions& options, const std::string& environment);

// KOD II of an offline invoice whose document's SHA-256 is `invoiceHash` (standard Base64, as kept with
// its submission), signed with the Offline certificate valid now (ksef/certificates.h); "" without one,
// or when its key cannot sign (logged, without the key).
std::string OfflineCertificateUrl(std::string_view qrHost, const std::string& sellerNip,
                                  std::string_view invoiceHash);

// The UPO kept for the invoice, "" when there is none yet.
std::string UpoOf(storage::Database& db, uint64_t id);

}  // namespace quorvex::ksef
