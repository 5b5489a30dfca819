#include "apps/quorvex/check.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "utils/log.h"

namespace quorvex::program {

void checkErr(std::exception_ptr error) {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    LogLine(e.what());
  } catch (...) {
    LogLine("unknown error");
  }
  // Other threads (server, browser connection) are still running: skip the static destructors.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace quorvex::program
