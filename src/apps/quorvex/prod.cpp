#include "apps/quorvex/prod.h"

#include "initializers/folders.h"
#include "utils/log.h"

namespace quorvex::app {

int Run() {
  initializers::SetupFolders("Quorvex", "production.db");
  return 0;
}

}  // namespace quorvex::app
