#pragma once
// The KSeF number of an accepted invoice, "NNNNNNNNNN-YYYYMMDD-XXXXXXXXXXXX-CC": the seller's NIP, the
// day of acceptance, twelve upper-case hex digits and a CRC-8 (polynomial 0x07, no reflection, start
// and final XOR 0) of the first 32 characters, dashes included, as two upper-case hex digits.

#include <string>
#include <string_view>

namespace quorvex::ksef {

// The two check digits of the first 32 characters of a number.
std::string KsefNumberCheck(std::string_view first32);

// True for 35 characters of the form above whose check digits agree.
bool IsKsefNumber(std::string_view number);

// The number of a NIP, a day ("YYYYMMDD") and twelve hex digits, with its check digits.
std::string MakeKsefNumber(std::string_view nip, std::string_view day, std::string_view hex12);

}  // namespace quorvex::ksef
