/*
 * Checks the seller's numbers and brings them to one compact form. Each Checked function strips
 * what people type between digits, tests length and, where the number has them, check digits, and
 * returns nothing on failure. Settings::BeforeSave runs them all just before the row is stored,
 * while AccountDigits serves comparison and checks nothing.
 */
#include "apps/quorvex/models/profile.h"

#include <cctype>
#include <initializer_list>

#include "apps/quorvex/ksef/nip.h"
#include "apps/quorvex/models/settings.h"

namespace quorvex::models {

std::optional<std::string> CheckedNip(std::string_view text) {
  std::optional<std::string> digits = ksef::NormalizeNip(text);
  if (!digits) return std::nullopt;
  static constexpr int kWeights[] = {6, 5, 7, 2, 3, 4, 5, 6, 7};
  // For 1234563218 the weighted sum of the first nine digits is 118, and 118 modulo 11 is 8, which
  // matches the last digit.
  int sum = 0;
  for (size_t i = 0; i < 9; ++i) sum += kWeights[i] * ((*digits)[i] - '0');
  if (sum % 11 != (*digits)[9] - '0') return std::nullopt;  // a sum of 10 modulo 11 fits no digit
  return digits;
}

std::optional<std::string> CheckedAccount(std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '\t') continue;
    // The cast is needed because a negative char, such as a byte of a UTF-8 letter, is undefined
    // behaviour for isalnum.
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
    compact.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  std::string iban = compact;
  const bool allDigits = !compact.empty() && compact.find_first_not_of("0123456789") == std::string::npos;
  if (allDigits) {
    if (compact.size() != 26) return std::nullopt;
    // The prefix serves the check only: the result is `compact`, so an account typed without "PL"
    // is also stored without it.
    iban = "PL" + compact;
  }
  if (iban.size() < 15 || iban.size() > 34 || !std::isalpha(static_cast<unsigned char>(iban[0])) ||
      !std::isalpha(static_cast<unsigned char>(iban[1])) ||
      !std::isdigit(static_cast<unsigned char>(iban[2])) ||
      !std::isdigit(static_cast<unsigned char>(iban[3]))) {
    return std::nullopt;
  }
  // "PL" and 26 digits make 28 characters; the general range of 15 to 34 would let a shorter or
  // longer Polish number through.
  if (iban.starts_with("PL") && iban.size() != 28) return std::nullopt;
  // The country and check digits go to the end, letters count as 10..35, the whole modulo 97 is 1.
  const std::string rearranged = iban.substr(4) + iban.substr(0, 4);
  // Taking the remainder at each step avoids a number far too long for an integer. A letter stands
  // for two digits, hence the factor 100: after remainder 3, 'P' (25) gives 325, which leaves 34.
  int remainder = 0;
  for (char c : rearranged) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      remainder = (remainder * 10 + (c - '0')) % 97;
    } else {
      remainder = (remainder * 100 + (c - 'A' + 10)) % 97;
    }
  }
  if (remainder != 1) return std::nullopt;
  return compact;
}

namespace {

// The digits of a number typed with blanks or dashes; nothing when anything else is in it.
std::optional<std::string> registerDigits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '\t') continue;
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits.push_back(c);
  }
  return digits;
}

// Needs at least one digit more than there are weights: after the loop, i stands on the check
// digit. For 123456785 the sum is 192, which modulo 11 is 5, the ninth digit. Eight weights thus
// also check the ninth digit of a longer number.
bool regonCheckDigitRight(const std::string& digits, std::initializer_list<int> weights) {
  int sum = 0;
  std::size_t i = 0;
  for (int w : weights) sum += w * (digits[i++] - '0');
  return (sum % 11) % 10 == digits[i] - '0';
}

}  // namespace

std::optional<std::string> CheckedRegon(std::string_view text) {
  std::optional<std::string> digits = registerDigits(text);
  if (!digits) return std::nullopt;
  if (digits->size() == 9 && regonCheckDigitRight(*digits, {8, 9, 2, 3, 4, 5, 6, 7})) return digits;
  // A fourteen-digit REGON (a local unit) begins with its firm's nine-digit REGON.
  if (digits->size() == 14 && regonCheckDigitRight(*digits, {8, 9, 2, 3, 4, 5, 6, 7}) &&
      regonCheckDigitRight(*digits, {2, 4, 8, 5, 0, 9, 7, 3, 6, 1, 2, 4, 8})) {
    return digits;
  }
  return std::nullopt;
}

std::optional<std::string> CheckedKrs(std::string_view text) {
  std::optional<std::string> digits = registerDigits(text);
  // Only the length is tested. The result stays text, so leading zeros survive.
  if (!digits || digits->size() != 10) return std::nullopt;
  return digits;
}

std::optional<std::string> CheckedBdo(std::string_view text) {
  std::optional<std::string> digits = registerDigits(text);
  if (!digits || digits->empty() || digits->size() > 9) return std::nullopt;
  return digits;
}

std::string AccountDigits(std::string_view account) {
  std::string digits;
  for (char c : account) {
    if (std::isdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  }
  return digits;
}

// A value that fails its check is left as typed and does not stop the save. Saving again changes
// nothing, since the compact forms pass the same checks unaltered.
void Settings::BeforeSave(storage::Connection&) {
  if (auto nip = CheckedNip(Nip)) Nip = *nip;
  if (auto account = CheckedAccount(Account)) Account = *account;
  if (auto krs = CheckedKrs(Krs)) Krs = *krs;
  if (auto regon = CheckedRegon(Regon)) Regon = *regon;
  if (auto bdo = CheckedBdo(Bdo)) Bdo = *bdo;
}

}  // namespace quorvex::models
