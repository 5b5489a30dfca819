/*
 * Computes the size a picture takes inside a box, and builds a checked resizer by running options
 * over a default one.
 */
#include "utils/image/image.h"

#include <algorithm>

namespace quorvex::image {

Size FitSize(Size picture, Size box) {
  if (picture.width <= box.width && picture.height <= box.height) return picture;
  double aspect = static_cast<double>(picture.width) / picture.height;
  Size out;
  // A 1000x333 picture has aspect 3.003 against 1 for a 100x100 box, so its width becomes 100 and
  // its height 33.3, cut to 33.
  if (aspect > static_cast<double>(box.width) / box.height) {
    out.width = box.width;
    out.height = static_cast<int>(box.width / aspect);
  } else {
    out.height = box.height;
    out.width = static_cast<int>(box.height * aspect);
  }
  // A side cut to 0 is below one pixel: its rounded proportional size is 0 or 1, and at least 1.
  out.width = std::max(out.width, 1);
  out.height = std::max(out.height, 1);
  return out;
}

ImageResizeOption WithWidth(int width) {
  return [width](ImageResize& r) { r.Width = width; };
}

ImageResizeOption WithHeight(int height) {
  return [height](ImageResize& r) { r.Height = height; };
}

ImageResize NewImageResize(std::initializer_list<ImageResizeOption> options) {
  ImageResize resize;
  // A later option overrides an earlier one for the same field; an unset field stays 0 and fails
  // below.
  for (const auto& option : options) option(resize);
  if (resize.Width <= 0) throw ImageError("set Width");
  if (resize.Height <= 0) throw ImageError("set Height");
  return resize;
}

}  // namespace quorvex::image
