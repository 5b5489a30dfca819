#pragma once
// The secret of one run of the server: random bytes that every request must show, either as
// "Authorization: Bearer <secret>" or in the server's cookie, so that no other local user or program can
// read or change anything through the server.

#include <string>
#include <string_view>
#include <vector>

#include "platform/http/context.h"

namespace quorvex::http {

// 32 bytes from OpenSSL's random generator as 64 lower-case hexadecimal digits. Throws
// std::runtime_error when the generator cannot give them.
std::string NewSessionSecret();

// Whether two texts are equal; the time taken does not depend on where they differ.
bool SameSecret(std::string_view a, std::string_view b);

// The name of the cookie that carries the secret of the server on port: one name per port, so that the
// servers of two runs never overwrite each other's cookie in one browser.
std::string SecretCookieName(unsigned short port);

// Whether the request shows the secret, as the bearer secret or in the server's cookie.
bool ShowsSecret(const Request& request, std::string_view secret);

// Refuses with 401 "Unauthorized" every request that shows neither the bearer secret nor the cookie,
// except those whose path is one of openPaths. Installed after the built-in files, which stay open.
Handler RequireSecret(std::string secret, std::vector<std::string> openPaths);

}  // namespace quorvex::http
