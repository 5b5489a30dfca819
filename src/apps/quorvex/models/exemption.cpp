/*
 * Picks the legal basis to state for an exempt sale, comparing texts only after blanks are dealt
 * with, so a basis made of whitespace counts as none.
 */
#include "apps/quorvex/models/exemption.h"

#include <cctype>

namespace quorvex::models {

namespace {

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

}  // namespace

// Spaces, tabs and letter case are dropped first, so "Art. 113 ust. 1" is searched as
// "art.113ust.1".
bool IsSmallBusinessExemption(std::string_view basis) {
  std::string compact;
  for (char c : basis) {
    if (c != ' ' && c != '\t')
      compact.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  for (std::size_t at = compact.find("art.113"); at != std::string::npos;
       at = compact.find("art.113", at + 1)) {
    // Seven is the length of "art.113". A digit right after it means another article, such as
    // "art. 1130", and the search goes on.
    const std::size_t after = at + 7;
    if (after >= compact.size() || !std::isdigit(static_cast<unsigned char>(compact[after]))) return true;
  }
  return false;
}

std::string ExemptionBasisOf(const Invoice& invoice, std::string_view sellerBasis) {
  std::string own = trimmed(invoice.ExemptionBasis);
  if (!own.empty()) return own;
  std::string seller = trimmed(sellerBasis);
  // An invoice that does not say which it is counts as plain.
  const bool vat = invoice.InvoiceVat.value_or(false);
  if (vat) return IsSmallBusinessExemption(seller) ? std::string() : seller;
  return seller.empty() ? std::string(kSmallBusinessExemption) : seller;
}

}  // namespace quorvex::models
