#pragma once
// What every page's view model takes from the program: whether it runs in development mode, its name,
// version and the keys of the texts its pages' scripts translate. The program builds it once at
// start-up.

#include <string>
#include <vector>

namespace quorvex::app {

struct AppConfig {
  bool IsDev = false;
  std::string ProgramName;
  std::string Version;
  std::vector<std::string> FrontendTranslations;
};

}  // namespace quorvex::app
