#pragma once
// The seller's profile kept in the settings row: the checks of its NIP and bank account and the
// forms they are stored in.

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::models {

// The ten digits of a NIP typed with blanks, dashes or a "PL" prefix, when its check digit is right
// (weights 6 5 7 2 3 4 5 6 7, sum modulo 11); nothing otherwise.
std::optional<std::string> CheckedNip(std::string_view text);

// The account without blanks and dashes, letters in capitals, when it is a Polish NRB (26 digits) or
// an IBAN (two letters, two check digits, up to 30 letters or digits) whose mod-97 check gives 1;
// nothing otherwise. An NRB is checked as the IBAN "PL" + its digits.
std::optional<std::string> CheckedAccount(std::string_view text);

// The seller's register numbers without blanks and dashes, when they have their form: REGON nine or
// fourteen digits whose check digit is right (weights 8 9 2 3 4 5 6 7, or 2 4 8 5 0 9 7 3 6 1 2 4 8,
// sum modulo 11, 10 counting as 0), KRS ten digits, BDO one to nine digits; nothing otherwise.
std::optional<std::string> CheckedRegon(std::string_view text);
std::optional<std::string> CheckedKrs(std::string_view text);
std::optional<std::string> CheckedBdo(std::string_view text);

// The 26 digits of a Polish account ("PL" dropped), to compare accounts written either way.
std::string AccountDigits(std::string_view account);

}  // namespace quorvex::models
