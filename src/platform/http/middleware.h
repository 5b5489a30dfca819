#pragma once
// The middleware of the local server, in the order the program installs them.

#include <string>

#include "platform/http/context.h"
#include "utils/fs/fs.h"

namespace quorvex::http {

// Refuses, with 403 "Forbidden", a request whose Host is not this server's own loopback address
// (127.0.0.1:PORT or localhost:PORT), and a request other than GET or HEAD that carries a foreign Origin.
// Pages of other sites can thus neither read nor change anything through the user's browser.
Handler LocalOnly();

// Strong entity tags: "<length>-<CRC-32 of the body>" on 200 answers with a body; 304 on If-None-Match.
Handler ETag();

// Cross-origin headers naming the server's own origin; OPTIONS answered 204 as a preflight.
Handler CORS();

// X-XSS-Protection, X-Content-Type-Options and X-Frame-Options on every answer.
Handler SecurityHeaders();

// br (quality 4), gzip (6) or deflate (6) by the request's Accept-Encoding, for text-like bodies of at
// least 200 bytes (any length for static files).
Handler Compress();

// GET and HEAD under prefix from the read-only tree: content type by extension, 403 for folders,
// a missing file sets 404 and hands on to the routes.
Handler StaticFiles(std::string prefix, fs::ReadOnlyTree tree);

// The content type of a file name by its extension ("application/octet-stream" when unknown).
std::string ContentTypeOf(std::string_view name);

// The strong entity tag of a body: a quote, the length, "-", the CRC-32 (polynomial 0xD5828281,
// reflected), a quote.
std::string EntityTag(std::string_view body);

}  // namespace quorvex::http
