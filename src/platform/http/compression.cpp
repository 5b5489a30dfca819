/*
 * Picks a body coding from an Accept-Encoding header and compresses or restores whole bodies held
 * in memory. The Coding that ChooseCoding returns also selects the header token in CodingName and
 * the library call in CompressBody and DecompressBody. Gzip and deflate share two zlib helpers and
 * differ only in the window argument. No state survives a call, and library failures are thrown as
 * std::runtime_error.
 */
#include "platform/http/compression.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <zlib.h>

#include <stdexcept>
#include <vector>

#include "platform/http/context.h"

namespace quorvex::http {
namespace {

std::string zlibDeflate(std::string_view body, int windowBits) {
  z_stream zs{};
  if (deflateInit2(&zs, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string out;
  // deflateBound gives the most output this stream can need, so the single Z_FINISH call below can
  // take all input and end the stream without a loop.
  out.resize(deflateBound(&zs, static_cast<uLong>(body.size())) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  zs.avail_in = static_cast<uInt>(body.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

// Inflates through a fixed 16 KB buffer because the output size is not known ahead: 40,000 bytes
// arrive as 16,384, 16,384 and 7,232. Input that stops early or is empty ends in an error code
// once no progress is possible, and so throws instead of returning partial text.
std::string zlibInflate(std::string_view body, int windowBits) {
  z_stream zs{};
  if (inflateInit2(&zs, windowBits) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  std::string out;
  char buf[16384];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  zs.avail_in = static_cast<uInt>(body.size());
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      throw std::runtime_error("inflate failed");
    }
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc != Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

}  // namespace

// Weights are not ranked: a coding is accepted or refused, and the fixed order at the end decides.
// "gzip;q=1, br;q=0.5" gives Brotli, "gzip, br;q=0" gives Gzip, and an empty header or "*" gives
// Identity.
Coding ChooseCoding(std::string_view header) {
  bool br = false, gzip = false, deflate = false;
  size_t pos = 0;
  while (pos < header.size()) {
    size_t comma = header.find(',', pos);
    if (comma == std::string_view::npos) comma = header.size();
    std::string_view item = header.substr(pos, comma - pos);
    pos = comma + 1;
    std::string_view params;
    if (auto semi = item.find(';'); semi != std::string_view::npos) {
      params = item.substr(semi + 1);
      item = item.substr(0, semi);
    }
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // "q=0" refuses a coding.
    std::string compact;
    for (char c : params)
      if (c != ' ') compact.push_back(c);
    if (compact == "q=0" || compact == "q=0.0" || compact == "q=0.00" || compact == "q=0.000") continue;
    if (EqualsIgnoreCase(item, "br")) br = true;
    if (EqualsIgnoreCase(item, "gzip")) gzip = true;
    if (EqualsIgnoreCase(item, "deflate")) deflate = true;
  }
  if (br) return Coding::Brotli;
  if (gzip) return Coding::Gzip;
  if (deflate) return Coding::Deflate;
  return Coding::Identity;
}

const char* CodingName(Coding coding) {
  switch (coding) {
    case Coding::Brotli:
      return "br";
    case Coding::Gzip:
      return "gzip";
    case Coding::Deflate:
      return "deflate";
    default:
      return "identity";
  }
}

std::string CompressBody(std::string_view body, Coding coding) {
  switch (coding) {
    case Coding::Brotli: {
      size_t size = BrotliEncoderMaxCompressedSize(body.size());
      if (size == 0) size = body.size() + 1024;
      std::string out(size, '\0');
      // size goes in as the buffer's capacity and comes out as the number of bytes written, hence
      // the resize after the call.
      if (!BrotliEncoderCompress(4, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                 reinterpret_cast<const uint8_t*>(body.data()), &size,
                                 reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
      out.resize(size);
      return out;
    }
    // A window of 15 bits is zlib's largest, 32 KB; adding 16 asks for a gzip header and trailer
    // instead of the zlib ones. DecompressBody must pass matching values.
    case Coding::Gzip:
      return zlibDeflate(body, 15 + 16);
    case Coding::Deflate:
      return zlibDeflate(body, 15);
    default:
      return std::string(body);
  }
}

std::string DecompressBody(std::string_view body, Coding coding) {
  switch (coding) {
    case Coding::Brotli: {
      BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
      std::string out;
      size_t availIn = body.size();
      auto nextIn = reinterpret_cast<const uint8_t*>(body.data());
      BrotliDecoderResult rc;
      // Each round drains up to 16 KB while nextIn and availIn keep the place in the input.
      // Truncated input stops the loop with NEEDS_MORE_INPUT, which is not success and so throws
      // below, after the state is freed.
      do {
        uint8_t buf[16384];
        size_t availOut = sizeof buf;
        uint8_t* nextOut = buf;
        rc = BrotliDecoderDecompressStream(state, &availIn, &nextIn, &availOut, &nextOut, nullptr);
        out.append(reinterpret_cast<char*>(buf), sizeof buf - availOut);
      } while (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
      BrotliDecoderDestroyInstance(state);
      if (rc != BROTLI_DECODER_RESULT_SUCCESS) throw std::runtime_error("brotli decompression failed");
      return out;
    }
    case Coding::Gzip:
      return zlibInflate(body, 15 + 16);
    case Coding::Deflate:
      return zlibInflate(body, 15);
    default:
      return std::string(body);
  }
}

}  // namespace quorvex::http
