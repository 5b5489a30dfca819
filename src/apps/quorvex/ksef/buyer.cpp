/*
 * Turns the typed tax number and country into one buyer identity, or nothing when the number
 * cannot belong to its kind. Separators are dropped and letters capitalised first; then two
 * leading letters decide the kind, and only without them does the country. The Polish branch is
 * tried before the EU one, and what neither takes is foreign.
 */
#include "apps/quorvex/ksef/buyer.h"

#include <array>
#include <cctype>

#include "apps/quorvex/ksef/values.h"
#include "apps/quorvex/models/profile.h"

namespace quorvex::ksef {

namespace {

// The prefixes of EU VAT numbers (Greece writes EL, Northern Ireland XI), Poland left out.
constexpr std::array<std::string_view, 27> kEuPrefixes = {
    "AT", "BE", "BG", "CY", "CZ", "DK", "EE", "FI", "FR", "DE", "EL", "HR", "HU", "IE",
    "IT", "LV", "LT", "LU", "MT", "NL", "PT", "RO", "SK", "SI", "ES", "SE", "XI"};

bool isEuPrefix(std::string_view code) {
  for (std::string_view prefix : kEuPrefixes) {
    if (prefix == code) return true;
  }
  return false;
}

bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::optional<BuyerIdentity> IdentifyBuyer(std::string_view number, std::string_view country) {
  std::optional<std::string> typed = TokenText(number);
  if (!typed) return std::nullopt;
  if (typed->empty()) return BuyerIdentity{};
  std::string compact;
  for (char c : *typed) {
    if (c == ' ' || c == '-' || c == '.') continue;
    compact.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  // Letters outrank the country: "DE 123-456.789" becomes "DE123456789" and is an EU number even
  // when the country says Poland.
  const bool prefixed = compact.size() >= 2 && isLetter(compact[0]) && isLetter(compact[1]);
  const std::string prefix = prefixed ? compact.substr(0, 2) : "";
  const std::optional<std::string> place = CountryCode(country);

  if (prefix == "PL" || (!prefixed && place == "PL")) {
    std::optional<std::string> nip = models::CheckedNip(*typed);
    if (!nip) return std::nullopt;
    return BuyerIdentity{BuyerKind::PolishNip, "", *nip};
  }
  std::string euCode;
  std::string euNumber = compact;
  if (prefixed && isEuPrefix(prefix)) {
    euCode = prefix;
    euNumber = compact.substr(2);
  } else if (!prefixed && place) {
    // The country code of Greece is GR, but its VAT numbers carry EL, the form in the prefix list.
    const std::string code = *place == "GR" ? "EL" : *place;
    if (isEuPrefix(code)) euCode = code;
  }
  if (!euCode.empty()) {
    // The length is counted without the prefix, so a bare "DE" leaves nothing and is refused.
    if (euNumber.empty() || euNumber.size() > 12) return std::nullopt;
    for (char c : euNumber) {
      if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'Z') && c != '+' && c != '*') {
        return std::nullopt;
      }
    }
    return BuyerIdentity{BuyerKind::EuVat, euCode, euNumber};
  }
  // Counted in characters, not bytes: a two-byte "ł" is one of the 50.
  if (CodePoints(*typed) > 50) return std::nullopt;
  return BuyerIdentity{BuyerKind::Foreign, place.value_or(""), *typed};
}

}  // namespace quorvex::ksef
