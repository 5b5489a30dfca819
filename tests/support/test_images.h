#pragma once
// Pictures for the tests, made in memory, and the reading of a result's size: with libvips
// (test_images_posix.cpp) or, on Windows, where the program reads pictures with stb, with stb and small
// writers of GIF, TIFF and WebP of their own (test_images_win.cpp).

#include <string>

namespace quorvex::testing {

// A width × height picture encoded by extension (".jpg", ".png", ".gif", ".bmp", ".tif"), filled
// with a colour gradient so that resampling has something to work on.
std::string MakeImage(int width, int height, const std::string& extension);

// A picture of the given frames stacked as one animated GIF, each frame width × height.
std::string MakeAnimatedGif(int width, int height, int frames);

// A width × height RGBA PNG that is fully transparent.
std::string MakeTransparentPng(int width, int height);

// The JPEG picture jpeg with an EXIF orientation tag of the given value (6: "turn 90° clockwise").
std::string WithOrientation(const std::string& jpeg, int orientation);

// A small PNG / BMP file whose header declares width × height but carries almost no pixel data.
std::string MakeHugePngHeader(int width, int height);
std::string MakeHugeBmpHeader(int width, int height);

struct ImageInfo {
  std::string loader;  // the libvips loader that read it ("jpegload_buffer", "pngload_buffer", ...)
  int width = 0;
  int height = 0;
  int bands = 0;
  double average = 0;           // mean of all samples
  bool hasOrientation = false;  // an EXIF orientation tag is present
};

// Reads and decodes a whole encoded picture; throws when it is not one or is cut off.
ImageInfo ReadImage(const std::string& bytes);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace quorvex::testing
