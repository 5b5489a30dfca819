#pragma once
// The Ministry of Finance's public register of VAT payers (the "white list"): who a NIP belongs to,
// their VAT status and their bank accounts on a given day. No key is needed.

#include <stdexcept>
#include <string>
#include <vector>

#include "apps/quorvex/models/customDate.h"

namespace quorvex::whitelist {

inline constexpr const char* kDefaultBase = "https://wl-api.mf.gov.pl";

struct Subject {
  std::string name;
  std::string address1;  // street and number
  std::string postcode;
  std::string town;
  std::string vatStatus;              // "Czynny", "Zwolniony", "Niezarejestrowany"
  std::vector<std::string> accounts;  // 26-digit NRBs
};

// The register does not know the NIP.
class NipNotFound : public std::runtime_error {
 public:
  NipNotFound() : std::runtime_error("NIP not found in the register") {}
};

// The register could not be asked or gave no usable answer; what() says why.
class RegisterUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The register's address: QUORVEX_WL_URL when set, else kDefaultBase, without a trailing "/".
// Throws RegisterUnavailable for a base that is neither https nor plain http to a loopback host.
std::string RegisterBase();

// The subject of the ten-digit NIP on `date`. Throws NipNotFound or RegisterUnavailable.
Subject LookUp(const std::string& nip, const models::CustomDate& date);

// "UL. PROSTA 1, 00-838 WARSZAWA" → street "UL. PROSTA 1", postcode "00-838", town "WARSZAWA".
void SplitAddress(const std::string& address, Subject& subject);

}  // namespace quorvex::whitelist
