/*
 * Checks and builds KSeF numbers. Both IsKsefNumber and MakeKsefNumber get the check digits from
 * KsefNumberCheck, so a number made from well-formed pieces passes the check.
 */
#include "apps/quorvex/ksef/ksef_number.h"

#include <fmt/format.h>

#include <boost/crc.hpp>

namespace quorvex::ksef {

namespace {

bool digits(std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; }
bool upperHex(std::string_view s) {
  return s.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

}  // namespace

std::string KsefNumberCheck(std::string_view first32) {
  boost::crc_optimal<8, 0x07, 0, 0, false, false> crc;
  crc.process_bytes(first32.data(), first32.size());
  return fmt::format("{:02X}", static_cast<unsigned>(crc.checksum()));
}

bool IsKsefNumber(std::string_view n) {
  // The length is tested first, which makes the fixed indexes and substrings below valid.
  if (n.size() != 35 || n[10] != '-' || n[19] != '-' || n[32] != '-') return false;
  if (!digits(n.substr(0, 10)) || !digits(n.substr(11, 8)) || !upperHex(n.substr(20, 12))) return false;
  return KsefNumberCheck(n.substr(0, 32)) == n.substr(33);
}

// The pieces are joined as given, without a check of their length or characters; the caller must
// pass 10, 8 and 12 characters.
std::string MakeKsefNumber(std::string_view nip, std::string_view day, std::string_view hex12) {
  std::string first = fmt::format("{}-{}-{}", nip, day, hex12);
  return first + "-" + KsefNumberCheck(first);
}

}  // namespace quorvex::ksef
