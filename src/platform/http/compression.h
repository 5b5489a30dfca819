#pragma once
// Response body codings: Brotli (quality 4), gzip and zlib deflate (level 6).

#include <string>
#include <string_view>

namespace quorvex::http {

enum class Coding { Identity, Brotli, Gzip, Deflate };

// The coding for an Accept-Encoding header: br, then gzip, then deflate; identity when none is accepted.
Coding ChooseCoding(std::string_view acceptEncoding);
const char* CodingName(Coding coding);
std::string CompressBody(std::string_view body, Coding coding);
// Reverses CompressBody (used by tests and tools). Throws std::runtime_error on corrupt input.
std::string DecompressBody(std::string_view body, Coding coding);

}  // namespace quorvex::http
