// Resizing with libvips.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vips/vips8>

#include "utils/image/image.h"
#include "utils/log.h"

namespace quorvex::image {
namespace {

using vips::VImage;

enum class Format { Jpeg, Png, Gif, Bmp, Tiff };

// Starts libvips once. Its operation cache keys loads by file name, so a file that was just
// rewritten would come back as the old picture: the cache is switched off.
void startVips() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    if (VIPS_INIT("quorvex") != 0) {
      failure = vips_error_buffer();
      vips_error_clear();
      return;
    }
    vips_cache_set_max(0);
    // libvips reports decoding trouble as GLib warnings on stderr, several lines per picture; the
    // failure itself reaches the caller, which logs it once.
    g_log_set_handler(
        "VIPS",
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO |
                                    G_LOG_LEVEL_DEBUG),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  });
  if (!failure.empty()) throw ImageError("image: libvips did not start: " + failure);
}

// The text of a failure. libvips keeps one error buffer for the process and only appends to it, so it
// is emptied after each failure.
std::string vipsCause(const std::exception& e) {
  std::string text = e.what();
  if (dynamic_cast<const vips::VError*>(&e)) vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
    text.replace(at, 1, "; ");
  return text;
}

std::string readHead(const std::string& path, std::size_t count) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw ImageError("open " + path + ": " + std::strerror(errno));
  std::string head(count, '\0');
  head.resize(std::fread(head.data(), 1, count, file.get()));
  if (std::ferror(file.get())) throw ImageError("read " + path + ": " + std::strerror(errno));
  return head;
}

std::optional<Format> sniff(std::string_view head) {
  auto starts = [&](std::string_view magic) { return head.substr(0, magic.size()) == magic; };
  if (starts("\xFF\xD8\xFF")) return Format::Jpeg;
  if (starts("\x89PNG\r\n\x1A\n")) return Format::Png;
  if (starts("GIF87a") || starts("GIF89a")) return Format::Gif;
  if (starts("BM")) return Format::Bmp;
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return Format::Tiff;
  return std::nullopt;
}

std::uint32_t littleEndian(std::string_view bytes, std::size_t at, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

// The declared size of a BMP file. The BMP reader (ImageMagick) decodes all pixels as soon as the
// file is opened, so the size has to come from the header itself.
Size bmpSize(std::string_view head) {
  if (head.size() < 26) throw ImageError("bmp: invalid header");
  std::uint32_t infoSize = littleEndian(head, 14, 4);
  if (infoSize == 12)
    return {static_cast<int>(littleEndian(head, 18, 2)), static_cast<int>(littleEndian(head, 20, 2))};
  if (infoSize < 16) throw ImageError("bmp: invalid header");
  auto width = static_cast<std::int32_t>(littleEndian(head, 18, 4));
  auto height = static_cast<std::int32_t>(littleEndian(head, 22, 4));  // negative: rows top-down
  if (width <= 0 || height == 0 || height == INT32_MIN) throw ImageError("bmp: invalid header");
  return {width, std::abs(height)};
}

void refuseHuge(Size size) {
  if (static_cast<std::int64_t>(size.width) * size.height > kMaxImagePixels)
    throw ImageError(fmt::format("image: {}x{} pixels is over the limit of {} megapixels", size.width,
                                 size.height, kMaxImagePixels / 1'000'000));
}

// Opens the picture for one sequential pass; only its header has been read when this returns
// (except for BMP, checked beforehand).
VImage open(const std::string& path) {
  std::string head = readHead(path, 64);
  auto format = sniff(head);
  if (!format) throw ImageError("image: unknown format");
  if (*format == Format::Bmp) refuseHuge(bmpSize(head));

  auto options = [] {
    return VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
  };
  VImage picture;
  switch (*format) {
    case Format::Jpeg:
      picture = VImage::jpegload(path.c_str(), options());
      break;
    case Format::Png:
      picture = VImage::pngload(path.c_str(), options());
      break;
    case Format::Gif:
      picture = VImage::gifload(path.c_str(), options());
      break;  // first frame
    case Format::Tiff:
      picture = VImage::tiffload(path.c_str(), options());
      break;  // first page
    case Format::Bmp:
      picture = VImage::magickload(path.c_str(), options());
      break;
  }
  refuseHuge({picture.width(), picture.height()});
  return picture;
}

// 8-bit sRGB (or 8-bit grey), alpha composed over white, fitted into box with Lanczos3.
VImage fit(VImage picture, Size box) {
  bool grey = picture.interpretation() == VIPS_INTERPRETATION_B_W ||
              picture.interpretation() == VIPS_INTERPRETATION_GREY16;
  picture = picture.colourspace(grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
  if (picture.format() != VIPS_FORMAT_UCHAR) picture = picture.cast(VIPS_FORMAT_UCHAR);
  if (picture.has_alpha()) {
    std::vector<double> white(picture.bands() - 1, 255.0);
    picture = picture.flatten(VImage::option()->set("background", white));
  }
  Size from{picture.width(), picture.height()};
  Size to = FitSize(from, box);
  if (to == from) return picture;
  // A gap of 0 makes the whole reduction one Lanczos pass, without a box-filter pre-shrink.
  return picture.resize(static_cast<double>(to.width) / from.width,
                        VImage::option()
                            ->set("vscale", static_cast<double>(to.height) / from.height)
                            ->set("kernel", VIPS_KERNEL_LANCZOS3)
                            ->set("gap", 0.0));
}

std::string extensionOf(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

std::string encode(const VImage& picture, const std::string& destination) {
  std::string ext = extensionOf(destination);
  auto options = VImage::option()->set("strip", true);
  if (ext == ".jpg" || ext == ".jpeg") options->set("Q", 95);
  void* buffer = nullptr;
  std::size_t length = 0;
  picture.write_to_buffer(ext.empty() ? "." : ext.c_str(), &buffer, &length, options);
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) throw ImageError("open " + path + ": " + std::strerror(errno));
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  FILE* raw = file.release();
  if (std::fclose(raw) != 0 || !written) throw ImageError("write " + path + ": " + std::strerror(errno));
}

}  // namespace

void ImageResize::Resize(const std::string& source, const std::string& destination) const {
  // Decoding is lazy in libvips: the fitted picture is rendered into memory first (it is at most the
  // size of the box), so that every failure up to here is one of reading the source.
  VImage fitted;
  try {
    startVips();
    fitted = fit(open(source), {Width, Height}).copy_memory();
  } catch (const std::exception& e) {
    std::string cause = vipsCause(e);
    Logf("failed to open image: {}", cause);
    throw ImageError(cause);
  }
  try {
    writeFile(destination, encode(fitted, destination));
  } catch (const std::exception& e) {
    std::string cause = vipsCause(e);
    Logf("failed to save image: {}", cause);
    throw ImageError(cause);
  }
}

}  // namespace quorvex::image
