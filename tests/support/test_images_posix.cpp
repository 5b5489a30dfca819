// The pictures of the tests made and read with libvips (Linux).
#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vips/vips8>

#include "support/test_images.h"

namespace quorvex::testing {
namespace {

using vips::VImage;

// Each public function that uses libvips calls this first. A failed start throws out of call_once,
// so the next call tries again.
void startVips() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("quorvex_tests") != 0) throw std::runtime_error(vips_error_buffer());
    // With no operation cache, repeated reads are not answered from earlier results.
    vips_cache_set_max(0);
  });
}

// xyz() gives each pixel its own coordinates as two bands. Dividing by width - 1 lets the last
// column reach 255, and max() avoids a division by zero for a single column or row.
VImage gradient(int width, int height) {
  VImage xy = VImage::xyz(width, height);
  VImage x = xy[0] * (255.0 / std::max(width - 1, 1));
  VImage y = xy[1] * (255.0 / std::max(height - 1, 1));
  return x.bandjoin(y)
      .bandjoin(x * 0.5 + 64)
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::string encode(const VImage& image, const std::string& extension) {
  void* buffer = nullptr;
  std::size_t length = 0;
  // The extension selects the saver. libvips allocates the buffer, which is copied and then
  // released with g_free.
  image.write_to_buffer(extension.c_str(), &buffer, &length);
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

}  // namespace

std::string MakeImage(int width, int height, const std::string& extension) {
  startVips();
  return encode(gradient(width, height), extension);
}

std::string MakeAnimatedGif(int width, int height, int frames) {
  startVips();
  VImage stack = gradient(width, height * frames).copy();
  // This metadata cuts the stack into frames: 20 × 10 with 3 frames is a 20 × 30 picture with a
  // page height of 10. The gradient spans the whole stack, so the frames differ.
  stack.set("page-height", height);
  return encode(stack, ".gif");
}

std::string MakeTransparentPng(int width, int height) {
  startVips();
  // black() is a single band of zeros, which becomes the alpha channel; the colours stay
  // underneath.
  VImage rgba = gradient(width, height).bandjoin(VImage::black(width, height).cast(VIPS_FORMAT_UCHAR));
  return encode(rgba, ".png");
}

// The JPEG is decoded and encoded again, so its samples may shift slightly.
std::string WithOrientation(const std::string& jpeg, int orientation) {
  startVips();
  VImage picture = VImage::new_from_buffer(jpeg.data(), jpeg.size(), "").copy();
  picture.set(VIPS_META_ORIENTATION, orientation);
  return encode(picture, ".jpg");
}

ImageInfo ReadImage(const std::string& bytes) {
  startVips();
  const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
  if (!loader) {
    // The failed search leaves a message in libvips' error buffer, which would otherwise show up
    // in a later error.
    vips_error_clear();
    throw std::runtime_error("not a picture");
  }
  // Strict: a cut-off picture is an error, not a picture with a grey end.
  VImage image = VImage::new_from_buffer(bytes.data(), bytes.size(), "",
                                         VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
  ImageInfo info;
  info.loader = vips_nickname_find(g_type_from_name(loader));
  info.width = image.width();
  info.height = image.height();
  info.bands = image.bands();
  // Opening reads little more than the header; averaging pulls every pixel through the decoder, so
  // damage further in the data throws here.
  info.average = image.avg();
  info.hasOrientation = image.get_typeof(VIPS_META_ORIENTATION) != 0;
  return info;
}

}  // namespace quorvex::testing
