/*
 * Resolves the KSeF addresses for an environment and keeps the token in a secret file that is read
 * again on each request for it. Token changes and other sign-in changes advance one shared
 * in-memory counter, so a caller notices them by comparing numbers.
 */
#include "apps/quorvex/ksef/connection.h"

#include <atomic>
#include <cstdlib>

#include "initializers/folders.h"
#include "platform/files/secret_file.h"
#include "platform/http/client.h"

namespace quorvex::ksef {

namespace {
std::atomic<unsigned long> generation{0};
}

bool IsEnvironment(std::string_view name) {
  for (const char* known : kEnvironments) {
    if (name == known) return true;
  }
  return false;
}

Endpoint EndpointOf(std::string_view environment) {
  Endpoint endpoint;
  if (environment == "production") {
    endpoint = {"https://api.ksef.mf.gov.pl/v2", "https://qr.ksef.mf.gov.pl"};
  } else if (environment == "demo") {
    endpoint = {"https://api-demo.ksef.mf.gov.pl/v2", "https://qr-demo.ksef.mf.gov.pl"};
  } else {
    endpoint = {"https://api-test.ksef.mf.gov.pl/v2", "https://qr-test.ksef.mf.gov.pl"};
  }
  // The override applies to every environment and leaves qrHost as chosen above; an empty variable
  // counts as unset.
  if (const char* configured = std::getenv("QUORVEX_KSEF_URL"); configured && *configured) {
    std::string url = configured;
    while (!url.empty() && url.back() == '/') url.pop_back();
    if (!http::IsSecureOrLoopback(url)) {
      throw BadEndpoint(
          "QUORVEX_KSEF_URL: plain http is accepted only for this computer (127.0.0.1, localhost)");
    }
    endpoint.apiBase = url;
  }
  return endpoint;
}

std::string TokenPath() { return initializers::AppPath() + "/ksef-token"; }

std::optional<std::string> Token() {
  std::optional<std::string> token = files::ReadSecret(TokenPath());
  // An empty file reads as no token, so TokenIsSet agrees.
  if (token && token->empty()) return std::nullopt;
  return token;
}

bool TokenIsSet() { return Token().has_value(); }

void SetToken(const std::string& token) {
  if (token.empty()) {
    files::RemoveSecret(TokenPath());
  } else {
    files::WriteSecret(TokenPath(), token);
  }
  // Counted only after the file changed: whoever sees the new number reads the new token, and a
  // throwing write leaves the count alone.
  ++generation;
}

unsigned long TokenGeneration() { return generation.load(); }

void CredentialsChanged() { ++generation; }

std::string TokenProblem(std::string_view token) {
  if (token.size() > 1000) return "token KSeF jest za długi (najwyżej 1000 znaków)";
  for (char c : token) {
    // Bytes above 0x7F fail whether char is signed (negative) or unsigned.
    if (c < 0x21 || c > 0x7E) return "token KSeF może zawierać tylko drukowalne znaki ASCII, bez spacji";
  }
  return "";
}

}  // namespace quorvex::ksef
