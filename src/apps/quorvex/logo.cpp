/*
 * Locates the company logo and fits an uploaded picture to its size limit, logging and rethrowing
 * when the resizer cannot be built.
 */
#include "apps/quorvex/logo.h"

#include "initializers/folders.h"
#include "utils/image/image.h"
#include "utils/log.h"

namespace quorvex::program {

std::string LogoPath() { return initializers::AppPathResolve(std::string("./") + kLogoFile); }

void ResizeLogo(const std::string& path) {
  image::ImageResize resizer;
  try {
    resizer = image::NewImageResize({image::WithWidth(150), image::WithHeight(150)});
  } catch (const image::ImageError& e) {
    Logf("ERROR initialize Image resize: {}", e.what());
    throw;
  }
  // Source and target are one path, so the uploaded original is replaced.
  resizer.Resize(path, path);
}

}  // namespace quorvex::program
