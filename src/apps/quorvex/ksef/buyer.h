#pragma once
// Who the buyer is for KSeF, from the tax number and the country typed on the invoice: a Polish NIP,
// an EU VAT number, another foreign identifier, or none at all (a consumer).

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::ksef {

enum class BuyerKind {
  None,       // no number: BrakID
  PolishNip,  // NIP (ten digits with a right check digit)
  EuVat,      // KodUE + NrVatUE
  Foreign,    // KodKraju (when known) + NrID
};

struct BuyerIdentity {
  BuyerKind Kind = BuyerKind::None;
  std::string Code;    // EuVat: the VAT prefix (EL for Greece); Foreign: the ISO country code, or ""
  std::string Number;  // PolishNip: ten digits; EuVat: the number without prefix; Foreign: as typed
  bool operator==(const BuyerIdentity&) const = default;
};

// The buyer's identity. A number starting with two letters takes its kind from them ("PL" Polish, an
// EU prefix such as "DE" or "EL" an EU VAT number, others foreign); a number without letters takes it
// from the country (none or Poland: Polish; an EU country: EU VAT number; another: foreign). Nothing
// when the number does not fit its kind: a Polish NIP whose check digit is wrong, an EU number other
// than 1 to 12 capital letters, digits, "+" or "*", a foreign one beyond 50 characters, or text with
// characters XML cannot hold.
std::optional<BuyerIdentity> IdentifyBuyer(std::string_view number, std::string_view country);

}  // namespace quorvex::ksef
