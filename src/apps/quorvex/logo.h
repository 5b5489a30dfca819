#pragma once
// The company logo: one JPEG in the application folder, at most 150 × 150 pixels.

#include <string>

namespace quorvex::program {

inline constexpr const char* kLogoFile = "talvane-quorvex-company-logo.jpg";

// The full path of the logo in the application folder.
std::string LogoPath();

// The hook of the logo upload: fits the picture at path into 150 × 150 and rewrites it there as JPEG.
// Throws when the resizer cannot be built or the file is not a picture it accepts (both logged).
void ResizeLogo(const std::string& path);

}  // namespace quorvex::program
