// Resizing with stb (header-only), the same code on every system: JPEG, PNG, GIF (first frame) and BMP
// in. stb reads no TIFF: such a file is refused with a clear cause. The resampling filter is
// Catmull-Rom (a sharp cubic kernel; bench/ compares it with a Lanczos resize). Nothing but the C++
// library and stb is needed, so the program starts without mapping an image library and its dozens of
// dependencies. Paths are UTF-8, opened through std::filesystem (wide characters on Windows, so a
// profile such as C:\Users\Łukasz Żółć works).
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "utils/image/image.h"
#include "utils/log.h"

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
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace quorvex::image {
namespace {

std::filesystem::path utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string readFile(const std::string& path) {
  std::ifstream in(utf8Path(path), std::ios::binary);
  if (!in) throw ImageError("open " + path + ": cannot be read");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw ImageError("read " + path + ": cannot be read");
  return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(utf8Path(path), std::ios::binary | std::ios::trunc);
  if (!out) throw ImageError("open " + path + ": cannot be written");
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw ImageError("write " + path + ": cannot be written");
}

bool startsWith(const std::string& bytes, std::string_view magic) {
  return bytes.compare(0, magic.size(), magic.data(), magic.size()) == 0;
}

void refuseHuge(Size size) {
  if (static_cast<std::int64_t>(size.width) * size.height > kMaxImagePixels)
    throw ImageError(fmt::format("image: {}x{} pixels is over the limit of {} megapixels", size.width,
                                 size.height, kMaxImagePixels / 1'000'000));
}

// A decoded picture: 8-bit grey or RGB, alpha composed over white.
struct Picture {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<unsigned char> pixels;
};

Picture decode(const std::string& bytes) {
  const bool known = startsWith(bytes, "\xFF\xD8\xFF") || startsWith(bytes, "\x89PNG\r\n\x1A\n") ||
                     startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a") || startsWith(bytes, "BM");
  if (!known) {
    if (startsWith(bytes, std::string_view("II*\0", 4)) || startsWith(bytes, std::string_view("MM\0*", 4)))
      throw ImageError("image: TIFF pictures are not read");
    throw ImageError("image: unknown format");
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  // The size comes from the header, before any pixel is decoded. A PNG's is read here: stb refuses a
  // header of over 2^30 bytes of pixels as an unknown picture, which would hide the cause.
  if (startsWith(bytes, "\x89PNG\r\n\x1A\n") && bytes.size() >= 24) {
    const auto be32 = [&](std::size_t at) {
      return static_cast<std::int64_t>(static_cast<unsigned char>(bytes[at])) << 24 |
             static_cast<unsigned char>(bytes[at + 1]) << 16 |
             static_cast<unsigned char>(bytes[at + 2]) << 8 | static_cast<unsigned char>(bytes[at + 3]);
    };
    if (be32(16) * be32(20) > kMaxImagePixels) {
      throw ImageError(fmt::format("image: {}x{} pixels is over the limit of {} megapixels", be32(16),
                                   be32(20), kMaxImagePixels / 1'000'000));
    }
  }
  if (!stbi_info_from_memory(data, length, &width, &height, &channels))
    throw ImageError(std::string("image: ") + stbi_failure_reason());
  refuseHuge({width, height});
  stbi_uc* decoded = stbi_load_from_memory(data, length, &width, &height, &channels, 0);
  if (!decoded) throw ImageError(std::string("image: ") + stbi_failure_reason());
  Picture picture;
  picture.width = width;
  picture.height = height;
  const bool alpha = channels == 2 || channels == 4;
  picture.channels = alpha ? channels - 1 : channels;
  const std::size_t count = static_cast<std::size_t>(width) * height;
  picture.pixels.resize(count * picture.channels);
  for (std::size_t i = 0; i < count; ++i) {
    const stbi_uc* from = decoded + i * channels;
    const int a = alpha ? from[channels - 1] : 255;
    for (int c = 0; c < picture.channels; ++c) {
      picture.pixels[i * picture.channels + c] =
          static_cast<unsigned char>((from[c] * a + 255 * (255 - a) + 127) / 255);
    }
  }
  stbi_image_free(decoded);
  return picture;
}

Picture fit(Picture picture, Size box) {
  const Size from{picture.width, picture.height};
  const Size to = FitSize(from, box);
  if (to == from) return picture;
  Picture out;
  out.width = to.width;
  out.height = to.height;
  out.channels = picture.channels;
  out.pixels.resize(static_cast<std::size_t>(to.width) * to.height * picture.channels);
  if (!stbir_resize_uint8_generic(picture.pixels.data(), from.width, from.height, 0, out.pixels.data(),
                                  to.width, to.height, 0, picture.channels, STBIR_ALPHA_CHANNEL_NONE, 0,
                                  STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR,
                                  nullptr)) {
    throw ImageError("image: the picture cannot be resized");
  }
  return out;
}

std::string extensionOf(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

void append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// JPEG at quality 95 for .jpg and .jpeg, BMP for .bmp, PNG for .png (no metadata in any); any other
// extension is refused.
std::string encode(const Picture& picture, const std::string& destination) {
  const std::string ext = extensionOf(destination);
  std::string bytes;
  int written = 0;
  if (ext != ".jpg" && ext != ".jpeg" && ext != ".bmp" && ext != ".png") {
    throw ImageError("image: no writer for \"" + ext + "\" pictures");
  }
  if (ext == ".jpg" || ext == ".jpeg") {
    written = stbi_write_jpg_to_func(append, &bytes, picture.width, picture.height, picture.channels,
                                     picture.pixels.data(), 95);
  } else if (ext == ".bmp") {
    written = stbi_write_bmp_to_func(append, &bytes, picture.width, picture.height, picture.channels,
                                     picture.pixels.data());
  } else {
    written = stbi_write_png_to_func(append, &bytes, picture.width, picture.height, picture.channels,
                                     picture.pixels.data(), picture.width * picture.channels);
  }
  if (!written) throw ImageError("image: the picture cannot be encoded");
  return bytes;
}

}  // namespace

void ImageResize::Resize(const std::string& source, const std::string& destination) const {
  Picture fitted;
  try {
    fitted = fit(decode(readFile(source)), {Width, Height});
  } catch (const std::exception& e) {
    Logf("failed to open image: {}", e.what());
    throw ImageError(e.what());
  }
  try {
    writeFile(destination, encode(fitted, destination));
  } catch (const std::exception& e) {
    Logf("failed to save image: {}", e.what());
    throw ImageError(e.what());
  }
}

}  // namespace quorvex::image
