// Windows only: the program's folders send the log to files on Windows (nobody reads a window program's
// standard error), and the log is one for the whole test program. Each test starts with the log on
// standard error again, as on Linux, so that the tests reading it see it.
#include <gtest/gtest.h>

#include "utils/log_files.h"

namespace quorvex::testing {
namespace {

class LogOnStandardError : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { LogToStandardError(); }
};

[[maybe_unused]] const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new LogOnStandardError);
  return true;
}();

}  // namespace
}  // namespace quorvex::testing
