#pragma once
// Where the program sends invoices and with what: the environment chosen in the settings ("test",
// "demo" or "production") with its API and verification addresses, and the KSeF token, kept outside
// the database in a file that only the user can read and never shown back.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvex::ksef {

inline constexpr const char* kEnvironments[] = {"test", "demo", "production"};
bool IsEnvironment(std::string_view name);

// An address the program refuses to send to: QUORVEX_KSEF_URL with plain http to another computer.
class BadEndpoint : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Endpoint {
  std::string apiBase;  // ends in "/v2"
  std::string qrHost;   // of the verification addresses, without a trailing slash
};

// The addresses of the environment (an unknown name counts as "test"). QUORVEX_KSEF_URL, when set,
// replaces the API base: https, or plain http to a loopback host only (BadEndpoint otherwise).
Endpoint EndpointOf(std::string_view environment);

// The token file: "<application folder>/ksef-token".
std::string TokenPath();
// The token, nothing when none was set.
std::optional<std::string> Token();
bool TokenIsSet();
// Keeps the token (an empty one removes it); throws std::runtime_error when the file cannot be written.
// Every change counts up TokenGeneration, which the sending queue watches.
void SetToken(const std::string& token);
unsigned long TokenGeneration();
// Counts TokenGeneration up for another change of how the program signs in (a certificate imported or
// removed, the "ksef_auth" setting saved), so that the sending queue signs in afresh.
void CredentialsChanged();

// Why a typed token is refused, "" when it is acceptable: at most 1000 characters of printable ASCII.
std::string TokenProblem(std::string_view token);

}  // namespace quorvex::ksef
