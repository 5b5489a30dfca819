#pragma once
// The program-wide configuration, fixed in the program and built once at start-up.

#include <string>
#include <vector>

#include "app/config.h"

namespace quorvex::program {

inline constexpr const char* kProgramName = "Quorvex";
inline constexpr const char* kVersion = "1.0.370";
inline constexpr const char* kServerHeader = "Quorvex Server 1.0.370";
inline constexpr const char* kDatabaseFile = "production.db";
inline constexpr const char* kTranslationsFolder = "translations";
inline constexpr const char* kAssetsFolder = "dist/assets";
inline constexpr const char* kViewsFolder = "views";
inline constexpr const char* kViewsPath = "views/";
inline constexpr const char* kTemplateExtension = ".html";
inline const std::vector<std::string> kLanguages = {"pl", "en", "ua"};

// The configuration of this program: not development mode, its name, version and front-end texts.
app::AppConfig MakeAppConfig();

}  // namespace quorvex::program
