/*
 * Builds a KSeF client from the settings' context and uses it to take one purchase invoice by its
 * number. The steps run from cheap to costly: the number's form, then the copy already kept, and
 * only then the sign-in and the download. What arrives is compared with the announced hash, read,
 * and tested for being the business's own sale before it is kept. A failed step ends in
 * ReceivedRefused, whose kind tells the caller what went wrong.
 */
#include "apps/quorvex/ksef/received.h"

#include <fmt/format.h>

#include "apps/quorvex/ksef/client.h"
#include "apps/quorvex/ksef/connection.h"
#include "apps/quorvex/ksef/ksef_number.h"
#include "apps/quorvex/ksef/sign_in.h"
#include "platform/crypto/crypto.h"
#include "platform/storage/database.h"

namespace quorvex::ksef {

namespace {

using Refused = ReceivedRefused::Kind;

}  // namespace

KsefClient ReceivingClient(const ReceivingContext& context) {
  if (context.nip.empty())
    throw ReceivedRefused(Refused::NotReady, "wpisz NIP firmy w ustawieniach, aby pobierać faktury z KSeF");
  const std::optional<SignIn> signIn =
      ChooseSignIn(context.preferredSignIn,
                   std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
  if (!signIn)
    throw ReceivedRefused(Refused::NotReady, "brak tokenu KSeF ani certyfikatu: wpisz token w ustawieniach");
  Endpoint endpoint;
  try {
    endpoint = EndpointOf(context.environment);
  } catch (const BadEndpoint& e) {
    throw ReceivedRefused(Refused::NotReady, e.what());
  }
  // The certificate is used when the chosen sign-in carries one; the token is read only otherwise.
  if (signIn->certificate) {
    return KsefClient(
        endpoint.apiBase, context.nip,
        CertificateCredential{signIn->certificate->certificateDer, signIn->certificate->privateKeyPem,
                              signIn->subjectIdentifierType},
        std::chrono::seconds(30));
  }
  return KsefClient(endpoint.apiBase, context.nip, signIn->token, std::chrono::seconds(30));
}

models::KeptReceived FetchReceived(storage::Database& db, const std::string& ksefNumber,
                                   const ReceivingContext& context) {
  if (!IsKsefNumber(ksefNumber))
    throw ReceivedRefused(Refused::BadNumber, "to nie jest numer KSeF (35 znaków z poprawną sumą kontrolną)");
  {
    // The block ends the connection's life before KSeF is called, so a slow download does not hold
    // it.
    storage::Connection connection = db.Acquire();
    if (std::optional<models::ReceivedInvoice> kept =
            models::FindReceivedByKsefNumber(connection, ksefNumber))
      return {std::move(*kept), true};
  }
  KsefClient client = ReceivingClient(context);
  FetchedInvoice fetched;
  try {
    fetched = client.Invoice(ksefNumber);
  } catch (const KsefCallError& e) {
    switch (e.GetKind()) {
      case KsefCallError::Kind::Throttled:
        throw ReceivedRefused(Refused::Throttled,
                              fmt::format("KSeF prosi o przerwę: spróbuj za {} s", e.RetryAfter().count()),
                              e.RetryAfter());
      case KsefCallError::Kind::Refused:
        // Only code 21164 is answered as a missing invoice; another refusal falls through to
        // Unavailable with the error's own text.
        if (e.Code() == 21164)
          throw ReceivedRefused(Refused::NotFound, "KSeF nie zna faktury o tym numerze dla tej firmy");
        [[fallthrough]];
      default:
        throw ReceivedRefused(Refused::Unavailable, e.what());
    }
  }
  // The hash covers the bytes as they came and has to be taken here, before fetched.xml is moved
  // away below. It is compared only when KSeF announced one.
  const std::string hash = crypto::Base64(crypto::Sha256(fetched.xml));
  if (!fetched.announcedHash.empty() && fetched.announcedHash != hash) {
    throw ReceivedRefused(Refused::BadTransfer,
                          "pobrana faktura nie zgadza się ze skrótem podanym przez KSeF; spróbuj ponownie");
  }
  // SellerNip can be relied on only when ReadError is empty. For an unreadable document the KSeF
  // number decides instead, since it begins with the seller's NIP.
  models::ReceivedInvoice invoice =
      models::ReceivedInvoiceOf(std::move(fetched.xml), ksefNumber, models::kFromKsef);
  // A document that cannot be read is kept all the same; one that names the business as its seller is a sale.
  if (invoice.ReadError.empty() ? invoice.SellerNip == context.nip : ksefNumber.rfind(context.nip, 0) == 0) {
    throw ReceivedRefused(Refused::OwnSale,
                          "to faktura sprzedaży tej firmy (sprzedawca ma jej NIP), nie faktura zakupu");
  }
  return models::KeepReceived(db, std::move(invoice));
}

}  // namespace quorvex::ksef
