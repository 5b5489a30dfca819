// What the pictures of the tests share on every system: hand-made headers and file bytes.
#include "support/test_images.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quorvex::testing {
namespace {

// PNG stores numbers high byte first and BMP low byte first: 258 is 00 00 01 02 here and 02 01 00
// 00 from le32.
void be32(std::string& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void le16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// The length field counts the data alone, while the CRC covers type and data, so the two are
// joined in one buffer first.
void pngChunk(std::string& out, const char* type, const std::string& data) {
  be32(out, static_cast<std::uint32_t>(data.size()));
  std::string typed = std::string(type, 4) + data;
  out += typed;
  be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

}  // namespace

std::string MakeHugePngHeader(int width, int height) {
  std::string png("\x89PNG\r\n\x1A\n", 8);
  std::string header;
  be32(header, static_cast<std::uint32_t>(width));
  be32(header, static_cast<std::uint32_t>(height));
  // The explicit length keeps the zero bytes; as a plain C string this would end after two bytes.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  pngChunk(png, "IHDR", header);
  // A row of RGB takes 1 + 3 × width bytes, so at a width of 30000 these 65536 zeros do not fill
  // even one row of 90001 bytes. They still form a valid zlib stream.
  std::string rows(64 * 1024, '\0');
  // compressBound gives the worst case; compress2 then overwrites length with the real size, and
  // the resize cuts off the unused tail.
  uLongf length = compressBound(rows.size());
  std::string packed(length, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(rows.data()),
            rows.size(), 9);
  packed.resize(length);
  pngChunk(png, "IDAT", packed);
  pngChunk(png, "IEND", "");
  return png;
}

std::string MakeHugeBmpHeader(int width, int height) {
  std::string bmp = "BM";
  // The size of the file as built, 54 header bytes and 1024 of pixels, whatever width and height
  // claim.
  le32(bmp, 54 + 1024);  // file size
  le32(bmp, 0);
  le32(bmp, 54);  // pixel data offset
  le32(bmp, 40);  // BITMAPINFOHEADER
  le32(bmp, static_cast<std::uint32_t>(width));
  le32(bmp, static_cast<std::uint32_t>(height));
  le16(bmp, 1);
  le16(bmp, 24);
  // Six zero fields of four bytes complete the 40-byte info header; the first of them, compression
  // 0, means plain pixels.
  for (int i = 0; i < 6; ++i) le32(bmp, 0);
  return bmp + std::string(1024, '\0');
}

std::string ReadFileBytes(const std::string& path) {
  // Binary mode keeps Windows from translating line ends inside picture data.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace quorvex::testing
