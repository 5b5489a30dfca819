// The pictures of the tests on Windows, where the program reads and writes pictures with stb instead of
// libvips: JPEG, PNG and BMP are written by stb; GIF (LZW with a clear code before the table grows past
// 9-bit codes), uncompressed RGB TIFF and a one-colour lossless WebP by the small writers below. Reading
// gives the loader names libvips would give, so the tests' expectations stay the same.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_images.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wtype-limits"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
#define STBI_NO_STDIO
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace quorvex::testing {
namespace {

// Rows run from top to bottom with interleaved channels and no padding, so data holds width ×
// height × channels bytes. gif() and tiff() read it as three channels.
struct Pixels {
  int width = 0;
  int height = 0;
  int channels = 3;
  std::vector<unsigned char> data;
};

// The same gradient as on Linux: red along x, green along y, blue half of red plus 64.
Pixels gradient(int width, int height) {
  Pixels p{width, height, 3, std::vector<unsigned char>(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The step makes the last column reach 255, and the cast drops fractions: a width of 5 gives
      // 0, 63, 127, 191, 255. max() covers a width of 1.
      const double r = x * (255.0 / std::max(width - 1, 1));
      unsigned char* at = &p.data[(static_cast<std::size_t>(y) * width + x) * 3];
      at[0] = static_cast<unsigned char>(r);
      at[1] = static_cast<unsigned char>(y * (255.0 / std::max(height - 1, 1)));
      at[2] = static_cast<unsigned char>(r * 0.5 + 64);
    }
  }
  return p;
}

// Writes only the low 16 bits of v, which lets le32 build on it.
void le16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void le32(std::string& out, std::uint32_t v) {
  le16(out, v & 0xFFFF);
  le16(out, v >> 16);
}

// The write callback for stb, which may deliver a picture in several pieces; context is the string
// that collects them.
void append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A GIF of the given frames (each width × height, from one stacked picture), colours as 3-3-2 bits.
std::string gif(const Pixels& p, int frameHeight) {
  std::string out = "GIF89a";
  le16(out, static_cast<std::uint32_t>(p.width));
  le16(out, static_cast<std::uint32_t>(frameHeight));
  out += std::string("\xF7\x00\x00", 3);  // global table of 256 colours
  // The index is read as rrrgggbb and each part is stretched to 0–255: index 0xE0 has red 7 of 7
  // and becomes pure red.
  for (int i = 0; i < 256; ++i) {
    out.push_back(static_cast<char>(((i >> 5) & 7) * 255 / 7));
    out.push_back(static_cast<char>(((i >> 2) & 7) * 255 / 7));
    out.push_back(static_cast<char>((i & 3) * 255 / 3));
  }
  // One image block per frame; rows left over after the last full frame are not written.
  for (int top = 0; top + frameHeight <= p.height; top += frameHeight) {
    out += std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);  // graphic control: 0.1 s a frame
    out.push_back('\x2C');
    le16(out, 0);
    le16(out, 0);
    le16(out, static_cast<std::uint32_t>(p.width));
    le16(out, static_cast<std::uint32_t>(frameHeight));
    out.push_back('\0');
    out.push_back('\x08');  // 8-bit codes: 9-bit LZW codes, clear 256, end 257
    std::string packed;
    std::uint32_t bits = 0;
    int count = 0;
    // Codes are packed from the lowest bit up. Fewer than 8 bits wait between calls, so at most 16
    // are pending: a first code of 256 writes the byte 0x00 and leaves a single 1 bit.
    auto emit = [&](std::uint32_t code) {
      bits |= code << count;
      count += 9;
      while (count >= 8) {
        packed.push_back(static_cast<char>(bits & 0xFF));
        bits >>= 8;
        count -= 8;
      }
    };
    // Starting at the limit makes the first pixel of each frame emit a clear code. After a clear,
    // 250 pixel codes make the decoder add 249 table entries, 258 to 506, which stays below 512,
    // where codes would widen to 10 bits. No real compression takes place.
    int sinceClear = 250;
    for (int y = top; y < top + frameHeight; ++y) {
      for (int x = 0; x < p.width; ++x) {
        if (sinceClear == 250) {
          emit(256);
          sinceClear = 0;
        }
        const unsigned char* at = &p.data[(static_cast<std::size_t>(y) * p.width + x) * 3];
        // Builds the same rrrgggbb index as the table: the colour (255, 0, 64) gives 224 + 0 + 1 =
        // 225.
        emit(static_cast<std::uint32_t>((at[0] >> 5) << 5 | (at[1] >> 5) << 2 | (at[2] >> 6)));
        ++sinceClear;
      }
    }
    emit(257);
    if (count > 0) packed.push_back(static_cast<char>(bits & 0xFF));
    // GIF data travels in sub-blocks of at most 255 bytes, each led by its length: 600 bytes
    // become 255, 255 and 90. The zero byte after the loop ends the frame's data.
    for (std::size_t at = 0; at < packed.size(); at += 255) {
      const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
      out.push_back(static_cast<char>(n));
      out.append(packed, at, n);
    }
    out.push_back('\0');
  }
  out.push_back('\x3B');
  return out;
}

// An uncompressed baseline RGB TIFF in one strip.
std::string tiff(const Pixels& p) {
  // "II" declares little-endian numbers, which is why le16 and le32 serve throughout. The explicit
  // length keeps the trailing zero byte.
  std::string out("II*\0", 4);
  le32(out, 8);
  const std::uint32_t entries = 10;
  // The offsets follow from the layout: an 8-byte header, a 2-byte entry count, ten entries of 12
  // bytes and a 4-byte link put the bit depths at 134, and their 6 bytes put the pixels at 140.
  // Adding an entry means raising entries too, or both offsets point to the wrong place.
  const std::uint32_t bitsAt = 8 + 2 + entries * 12 + 4;
  const std::uint32_t pixelsAt = bitsAt + 6;
  auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t value) {
    le16(out, tag);
    le16(out, type);
    le32(out, count);
    // A single 16-bit value occupies the first half of the four-byte field and the rest is zero;
    // anything else here is a 32-bit value or an offset.
    if (type == 3 && count == 1) {
      le16(out, value);
      le16(out, 0);
    } else {
      le32(out, value);
    }
  };
  le16(out, entries);
  // TIFF requires the entries in ascending order of tag.
  entry(256, 4, 1, static_cast<std::uint32_t>(p.width));
  entry(257, 4, 1, static_cast<std::uint32_t>(p.height));
  // Three 16-bit depths need 6 bytes and do not fit in the entry, so it holds their offset
  // instead.
  entry(258, 3, 3, bitsAt);
  entry(259, 3, 1, 1);  // no compression
  entry(262, 3, 1, 2);  // RGB
  entry(273, 4, 1, pixelsAt);
  entry(277, 3, 1, 3);
  entry(278, 4, 1, static_cast<std::uint32_t>(p.height));
  entry(279, 4, 1, static_cast<std::uint32_t>(p.data.size()));
  entry(284, 3, 1, 1);  // one plane
  // A zero link: no further directory follows.
  le32(out, 0);
  for (int i = 0; i < 3; ++i) le16(out, 8);
  out.append(reinterpret_cast<const char*>(p.data.data()), p.data.size());
  return out;
}

// A lossless WebP of one colour: five prefix codes of one symbol each, so no pixel needs a bit.
std::string webp(int width, int height) {
  std::string bits;
  std::uint64_t acc = 0;
  int count = 0;
  // Packs from the lowest bit up, like the GIF writer, but with a width given for each value.
  auto put = [&](std::uint64_t value, int n) {
    acc |= value << count;
    count += n;
    while (count >= 8) {
      bits.push_back(static_cast<char>(acc & 0xFF));
      acc >>= 8;
      count -= 8;
    }
  };
  bits.push_back('\x2F');
  // Sizes are stored minus one in 14 bits, so 1 to 16384 fits; a larger value would spill into the
  // fields after it.
  put(static_cast<std::uint64_t>(width - 1), 14);
  put(static_cast<std::uint64_t>(height - 1), 14);
  put(0, 1);                                   // no alpha
  put(0, 3);                                   // version 0
  put(0, 1);                                   // no transform
  put(0, 1);                                   // no colour cache
  put(0, 1);                                   // one group of prefix codes
  for (int symbol : {200, 100, 50, 255, 0}) {  // green, red, blue, alpha, distance
    put(1, 1);                                 // a simple code
    put(0, 1);                                 // of one symbol
    put(1, 1);                                 // of 8 bits
    put(static_cast<std::uint64_t>(symbol), 8);
  }
  // The fields take 35 bits and the five codes 55, so 90 bits fill 12 bytes. With the signature
  // byte that makes 13, and the zero below brings the chunk data to an even 14, as RIFF needs.
  if (count > 0) bits.push_back(static_cast<char>(acc & 0xFF));
  if (bits.size() % 2) bits.push_back('\0');
  std::string chunk = "VP8L";
  le32(chunk, static_cast<std::uint32_t>(bits.size()));
  chunk += bits;
  std::string out = "RIFF";
  // The RIFF size leaves out its own first 8 bytes but counts "WEBP": 4 + 22 = 26, for a file of
  // 34 bytes whatever the dimensions.
  le32(out, static_cast<std::uint32_t>(4 + chunk.size()));
  return out + "WEBP" + chunk;
}

// The stb writers report failure through written, while the local writers return their bytes
// directly. For ".webp" the pixels are ignored and only the size is used.
std::string encode(const Pixels& p, const std::string& extension) {
  std::string out;
  int written = 0;
  if (extension == ".jpg" || extension == ".jpeg") {
    written = stbi_write_jpg_to_func(append, &out, p.width, p.height, p.channels, p.data.data(), 90);
  } else if (extension == ".png") {
    written = stbi_write_png_to_func(append, &out, p.width, p.height, p.channels, p.data.data(),
                                     p.width * p.channels);
  } else if (extension == ".bmp") {
    written = stbi_write_bmp_to_func(append, &out, p.width, p.height, p.channels, p.data.data());
  } else if (extension == ".gif") {
    // A frame as tall as the picture gives a GIF with one frame.
    return gif(p, p.height);
  } else if (extension == ".tif") {
    return tiff(p);
  } else if (extension == ".webp") {
    return webp(p.width, p.height);
  } else {
    throw std::invalid_argument("no test writer for " + extension);
  }
  if (!written) throw std::runtime_error("stb could not write " + extension);
  return out;
}

bool startsWith(const std::string& bytes, std::string_view magic) {
  // compare() clamps the range to the string, so input shorter than the magic is simply unequal
  // and does not throw.
  return bytes.compare(0, magic.size(), magic.data(), magic.size()) == 0;
}

// The bytes 01 12 read as 0x0112 big-endian and 0x1201 little-endian. Going through unsigned char
// stops bytes above 0x7F from becoming negative, and at() throws std::out_of_range past the end.
std::uint32_t read16(const std::string& b, std::size_t at, bool little) {
  const auto u = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b.at(i)));
  };
  return little ? u(at) | u(at + 1) << 8 : u(at) << 8 | u(at + 1);
}
std::uint32_t read32(const std::string& b, std::size_t at, bool little) {
  return little ? read16(b, at, true) | read16(b, at + 2, true) << 16
                : read16(b, at, false) << 16 | read16(b, at + 2, false);
}

// Whether a JPEG's EXIF block names an orientation in its first directory.
bool hasOrientation(const std::string& jpeg) {
  // Skips the two-byte start marker, then walks from segment to segment.
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
    const unsigned marker = static_cast<unsigned char>(jpeg[at + 1]);
    if (marker == 0xDA || marker == 0xD9) break;  // the pixels begin
    const std::size_t length = read16(jpeg, at + 2, false);
    if (marker == 0xE1 && jpeg.compare(at + 4, 6, std::string("Exif\0\0", 6)) == 0) {
      // Two marker bytes, two length bytes and the six of "Exif\0\0" come before the TIFF header.
      // Offsets inside the block count from that header, not from the start of the file.
      const std::size_t tiffAt = at + 10;
      const bool little = jpeg.compare(tiffAt, 2, "II") == 0;
      const std::size_t ifd = tiffAt + read32(jpeg, tiffAt + 4, little);
      const std::uint32_t entries = read16(jpeg, ifd, little);
      for (std::uint32_t i = 0; i < entries; ++i) {
        // Each directory entry is 12 bytes long and begins with its tag; the first follows the
        // 2-byte count.
        if (read16(jpeg, ifd + 2 + i * 12, little) == 0x0112) return true;
      }
    }
    // The length includes its own two bytes but not the two of the marker.
    at += 2 + length;
  }
  return false;
}

}  // namespace

std::string MakeImage(int width, int height, const std::string& extension) {
  return encode(gradient(width, height), extension);
}

// The gradient spans the full stack, so each frame shows a different band of it.
std::string MakeAnimatedGif(int width, int height, int frames) {
  return gif(gradient(width, height * frames), height);
}

// The colours are kept and only alpha is zero, so code that drops alpha sees the gradient again.
std::string MakeTransparentPng(int width, int height) {
  Pixels rgb = gradient(width, height);
  Pixels rgba{width, height, 4, std::vector<unsigned char>(static_cast<std::size_t>(width) * height * 4)};
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
    std::copy_n(&rgb.data[i * 3], 3, &rgba.data[i * 4]);
    rgba.data[i * 4 + 3] = 0;
  }
  return encode(rgba, ".png");
}

// The compressed picture is left as it is and only a block is inserted, so the samples do not
// change.
std::string WithOrientation(const std::string& jpeg, int orientation) {
  if (!startsWith(jpeg, "\xFF\xD8")) throw std::invalid_argument("not a JPEG");
  // An APP1 block right after the start: "Exif", a little-endian TIFF header, one directory of one entry.
  std::string exif("Exif\0\0II*\0", 10);
  // The directory starts 8 bytes after the TIFF header's start, directly behind this offset.
  le32(exif, 8);
  le16(exif, 1);
  le16(exif, 0x0112);
  le16(exif, 3);
  le32(exif, 1);
  // The type is 3, a 16-bit number, so the value takes the first two bytes and the next two are
  // filler.
  le16(exif, static_cast<std::uint32_t>(orientation));
  le16(exif, 0);
  le32(exif, 0);
  std::string block("\xFF\xE1", 2);
  // The segment length is big-endian even though the TIFF part is little-endian, and it counts
  // itself: 32 bytes of EXIF plus 2 gives 00 22.
  block.push_back(static_cast<char>((exif.size() + 2) >> 8));
  block.push_back(static_cast<char>((exif.size() + 2) & 0xFF));
  return jpeg.substr(0, 2) + block + exif + jpeg.substr(2);
}

// The leading bytes alone decide the loader name, and stb then has to decode the data. TIFF and
// WebP from the writers above match no signature here and are rejected as "not a picture".
ImageInfo ReadImage(const std::string& bytes) {
  ImageInfo info;
  if (startsWith(bytes, "\xFF\xD8\xFF")) {
    info.loader = "jpegload_buffer";
  } else if (startsWith(bytes, "\x89PNG\r\n\x1A\n")) {
    info.loader = "pngload_buffer";
  } else if (startsWith(bytes, "GIF8")) {
    info.loader = "gifload_buffer";
  } else if (startsWith(bytes, "BM")) {
    info.loader = "bmpload_buffer";
  } else {
    throw std::runtime_error("not a picture");
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(data, static_cast<int>(bytes.size()), &width, &height, &channels, 0);
  if (!pixels) throw std::runtime_error(std::string("not a picture: ") + stbi_failure_reason());
  const std::size_t samples = static_cast<std::size_t>(width) * height * channels;
  double sum = 0;
  for (std::size_t i = 0; i < samples; ++i) sum += pixels[i];
  stbi_image_free(pixels);
  info.width = width;
  info.height = height;
  info.bands = channels;
  // The check avoids dividing by zero when there are no samples.
  info.average = samples ? sum / static_cast<double>(samples) : 0;
  info.hasOrientation = info.loader == "jpegload_buffer" && hasOrientation(bytes);
  return info;
}

}  // namespace quorvex::testing
