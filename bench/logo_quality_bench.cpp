// The logo's quality: pictures shrunk into the 150-pixel box by the program's resizer (stb's Catmull-Rom
// kernel) and by libvips' Lanczos-3 resize (what the program used before stb served both systems), each
// compared with the exact shrink: the mean of each 8 × 8 block, as every source is 8 times the box.
// Prints, per picture, the peak signal-to-noise ratio of each against the exact shrink (higher is closer;
// above 40 dB the difference is invisible), and the size of each as the JPEG at quality 95 that the
// program keeps. Pictures: a screenshot of the program (text and lines, as logos have) and drawn ones:
// fine stripes, a smooth gradient with a round mark, and a checkerboard at the edge of what 150 pixels
// can show.
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <vips/vips8>

#include "bench_support.h"
#include "utils/image/image.h"

using namespace quorvex;
using vips::VImage;

namespace {

constexpr int kFactor = 8;
constexpr int kBox = 150;

struct Rgb {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;  // RGB, row by row
};

Rgb fromVips(VImage picture) {
  picture = picture.colourspace(VIPS_INTERPRETATION_sRGB);
  if (picture.has_alpha()) picture = picture.flatten();
  picture = picture.cast(VIPS_FORMAT_UCHAR);
  size_t size = 0;
  auto* memory = static_cast<unsigned char*>(picture.write_to_memory(&size));
  Rgb out{picture.width(), picture.height(), std::vector<unsigned char>(memory, memory + size)};
  g_free(memory);
  return out;
}

// The picture must outlive the image: libvips reads its pixels in place.
VImage toVips(const Rgb& picture) {
  return VImage::new_from_memory(const_cast<unsigned char*>(picture.pixels.data()), picture.pixels.size(),
                                 picture.width, picture.height, 3, VIPS_FORMAT_UCHAR);
}

// The exact shrink: the mean of each kFactor × kFactor block.
Rgb blockMean(const Rgb& source) {
  Rgb out{source.width / kFactor, source.height / kFactor, {}};
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < kFactor; ++dy) {
          for (int dx = 0; dx < kFactor; ++dx) {
            sum +=
                source
                    .pixels[((static_cast<size_t>(y) * kFactor + dy) * source.width + x * kFactor + dx) * 3 +
                            c];
          }
        }
        out.pixels[(static_cast<size_t>(y) * out.width + x) * 3 + c] =
            static_cast<unsigned char>((sum + kFactor * kFactor / 2) / (kFactor * kFactor));
      }
    }
  }
  return out;
}

double psnr(const Rgb& a, const Rgb& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  double squared = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
    squared += d * d;
  }
  const double mse = squared / static_cast<double>(a.pixels.size());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A drawn picture of 1200 × 600, each pixel from f(x, y) → {r, g, b}.
template <typename F>
Rgb drawn(F f) {
  Rgb out{kBox * kFactor, kBox * kFactor / 2, {}};
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      auto [r, g, b] = f(x, y);
      unsigned char* p = &out.pixels[(static_cast<size_t>(y) * out.width + x) * 3];
      p[0] = static_cast<unsigned char>(r);
      p[1] = static_cast<unsigned char>(g);
      p[2] = static_cast<unsigned char>(b);
    }
  }
  return out;
}

struct Result {
  double psnr = 0;
  size_t jpegBytes = 0;
};

// The program's resizer, as the logo upload calls it: the picture in a PNG file, the result read back.
Result program(const Rgb& source, const bench::ScratchDir& dir, const Rgb& exact) {
  const std::string in = dir.File("source.png");
  toVips(source).pngsave(in.c_str());
  const std::string png = dir.File("program.png");
  const std::string jpeg = dir.File("program.jpg");
  const image::ImageResize resize = image::NewImageResize({image::WithWidth(kBox), image::WithHeight(kBox)});
  resize.Resize(in, png);
  resize.Resize(in, jpeg);
  return {psnr(fromVips(VImage::new_from_file(png.c_str())), exact), readBytes(jpeg).size()};
}

// libvips' single Lanczos-3 pass, as the program made it before.
Result lanczos(const Rgb& source, const Rgb& exact) {
  const VImage shrunk = toVips(source).resize(
      1.0 / kFactor, VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3)->set("gap", 0.0));
  void* buffer = nullptr;
  size_t size = 0;
  shrunk.write_to_buffer(".jpg", &buffer, &size, VImage::option()->set("Q", 95)->set("strip", true));
  g_free(buffer);
  return {psnr(fromVips(shrunk), exact), size};
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) {
    std::fprintf(stderr, "libvips did not start\n");
    return 1;
  }
  // libvips' operation cache keys loads by file name: each picture's result is read from the same one.
  vips_cache_set_max(0);
  const std::filesystem::path root = argc > 1 ? argv[1] : QUORVEX_SOURCE_DIR;
  std::vector<std::pair<std::string, Rgb>> pictures;
  {
    // The screenshot, cut to 1200 × 600 from its top left (the menu, headings and a table).
    VImage shot = VImage::new_from_file((root / "docs" / "invoice.png").string().c_str());
    pictures.emplace_back("screenshot of the program (text, lines)", fromVips(shot.crop(0, 0, 1200, 600)));
  }
  pictures.emplace_back("stripes 3 px wide, black on white", drawn([](int x, int) {
                          const int v = (x / 3) % 2 ? 0 : 255;
                          return std::tuple{v, v, v};
                        }));
  pictures.emplace_back(
      "gradient with a round mark", drawn([](int x, int y) {
        const double dx = x - 600.0, dy = y - 300.0;
        const bool mark = dx * dx + dy * dy < 200.0 * 200.0;
        return mark ? std::tuple{200, 30, 40} : std::tuple{x * 255 / 1200, y * 255 / 600, 128};
      }));
  pictures.emplace_back("checkerboard of 16 px squares", drawn([](int x, int y) {
                          const int v = ((x / 16) + (y / 16)) % 2 ? 20 : 235;
                          return std::tuple{v, v, v};
                        }));
  bench::ScratchDir dir;
  std::printf(
      "| Logo picture, shrunk 8 times into 150 px | stb Catmull-Rom (program) | libvips Lanczos 3 (before) | "
      "JPEG q95 bytes (program / before) |\n|---|---|---|---|\n");
  for (const auto& [name, source] : pictures) {
    const Rgb exact = blockMean(source);
    const Result ours = program(source, dir, exact);
    const Result before = lanczos(source, exact);
    std::printf("%s", fmt::format("| {} | {:.1f} dB | {:.1f} dB | {} / {} |\n", name, ours.psnr, before.psnr,
                                  ours.jpegBytes, before.jpegBytes)
                          .c_str());
  }
  vips_shutdown();
  return 0;
}
