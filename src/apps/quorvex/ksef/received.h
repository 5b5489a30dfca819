#pragma once
// Invoices the business received, taken from KSeF: one by its KSeF number, with the same sign-in as
// sending (token or certificate, ksef/sign_in.h), its bytes checked against the hash KSeF announced and
// kept once (models/received_invoice.h). The business's own sales come back from KSeF too: they are
// never kept as purchases.

#include <chrono>
#include <stdexcept>
#include <string>

#include "apps/quorvex/models/received_invoice.h"

namespace quorvex::storage {
class Database;
}

namespace quorvex::ksef {

// Why an invoice was not taken from KSeF.
class ReceivedRefused : public std::runtime_error {
 public:
  enum class Kind {
    BadNumber,    // not a KSeF number (the user typed it)
    NotReady,     // no NIP in the settings, no token nor certificate, or a refused KSEF address
    NotFound,     // KSeF knows no such invoice for this business
    OwnSale,      // the business is its seller: a sale, not a purchase
    Throttled,    // KSeF asks to wait (RetryAfter)
    Unavailable,  // KSeF could not be reached, failed, or refused the sign-in or the call
    BadTransfer,  // the bytes do not hash to what KSeF announced
  };
  ReceivedRefused(Kind kind, std::string message, std::chrono::seconds retryAfter = {})
      : std::runtime_error(std::move(message)), kind_(kind), retryAfter_(retryAfter) {}
  Kind GetKind() const { return kind_; }
  std::chrono::seconds RetryAfter() const { return retryAfter_; }

 private:
  Kind kind_;
  std::chrono::seconds retryAfter_;
};

// Where and as whom the program asks KSeF: the settings' environment, the business's NIP (the
// context) and its preferred sign-in ("token" or "certificate").
struct ReceivingContext {
  std::string environment;
  std::string nip;
  std::string preferredSignIn;
};

class KsefClient;

// A client of KSeF for that context, signing in as sending does. Throws ReceivedRefused (NotReady) when
// the program cannot ask KSeF yet: no NIP, neither token nor certificate, a refused KSEF address.
KsefClient ReceivingClient(const ReceivingContext& context);

// The invoice of that KSeF number: the kept one when it was taken before (KSeF is not asked again),
// otherwise fetched, checked and kept. Throws ReceivedRefused.
models::KeptReceived FetchReceived(storage::Database& db, const std::string& ksefNumber,
                                   const ReceivingContext& context);

}  // namespace quorvex::ksef
