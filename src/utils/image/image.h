#pragma once
// Shrinking pictures to fit a box: JPEG, PNG, GIF (first frame) and BMP in, resampled with a
// Catmull-Rom kernel, written in the format of the destination's extension (JPEG at quality 95, PNG or
// BMP).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace quorvex::image {

// A picture that could not be read, was refused, or could not be written.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Pictures with more pixels than this are refused from their header alone, before any pixel is
// decoded, so that a small file declaring a huge picture cannot exhaust the memory.
inline constexpr std::int64_t kMaxImagePixels = 50'000'000;

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// The size of a picture of the given size fitted into box: unchanged when it already fits (never
// enlarged); otherwise the side that overflows more becomes the box's side and the other one is
// scaled with the aspect ratio and cut to a whole number (at least 1 pixel).
Size FitSize(Size picture, Size box);

// The resizer: the box in pixels that its results fit.
struct ImageResize {
  int Width = 0;
  int Height = 0;

  // Reads the picture at source (by its content, never by its name), fits it into Width × Height and
  // writes it to destination, replacing the file. EXIF orientation is not applied and no metadata is
  // written; transparent parts become white. The whole picture is decoded before destination is
  // opened, so source and destination may be the same file.
  // Failures are logged as "failed to open image: <cause>" (unreadable, not one of the four formats,
  // over kMaxImagePixels) or "failed to save image: <cause>" and thrown as ImageError(<cause>);
  // the source file is never changed by a failure to read it.
  void Resize(const std::string& source, const std::string& destination) const;
};

// An option of NewImageResize: sets one field.
using ImageResizeOption = std::function<void(ImageResize&)>;
ImageResizeOption WithWidth(int width);
ImageResizeOption WithHeight(int height);

// Applies the options in order and checks the result: throws ImageError "set Width" when Width is not
// positive, otherwise "set Height" when Height is not.
ImageResize NewImageResize(std::initializer_list<ImageResizeOption> options);

}  // namespace quorvex::image
