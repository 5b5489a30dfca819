// The log file: rotated once it is full, never more than its files' worth on disk, newest lines kept.
#include "utils/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_server.h"
#include "utils/log_file.h"

namespace quorvex::testing {
namespace {

TEST(LogFile, IsRotatedAndBoundedKeepingTheNewestLines) {
  TempDir dir;
  const auto folder = dir.Path() / "logs";
  // Each line has at least 60 dots, so 2000 lines come to over 120,000 bytes against room for 3 x
  // 4096 = 12,288. The log must therefore rotate many times and drop its oldest files.
  constexpr std::size_t kBytes = 4096, kKept = 2;
  LogToFile((folder / "quorvex.log").string(), kBytes, kKept);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 2000; ++i) LogLine("line " + std::to_string(i) + " " + std::string(60, '.'));
  ::testing::internal::GetCapturedStderr();
  // An empty path detaches the log from its file, so the sizes measured below can no longer
  // change.
  LogToFile("");

  std::size_t files = 0, total = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ++files;
    total += entry.file_size();
    EXPECT_LE(entry.file_size(), kBytes) << entry.path();
  }
  // kKept counts only the rotated files; the current one comes on top, giving three.
  EXPECT_EQ(files, kKept + 1);
  EXPECT_LE(total, (kKept + 1) * kBytes);
  std::ifstream newest(folder / "quorvex.log");
  std::stringstream text;
  text << newest.rdbuf();
  EXPECT_NE(text.str().find("line 1999 "), std::string::npos);
  // Lines logged after the file was let go reach no file.
  LogLine("after");
  std::ifstream again(folder / "quorvex.log");
  std::stringstream later;
  later << again.rdbuf();
  EXPECT_EQ(later.str(), text.str());
}

TEST(LogFile, AFileThatCannotBeOpenedIsReportedAndTheLogGoesOn) {
  TempDir dir;
  // A regular file stands where the log's parent folder should be, so the folder cannot be
  // created.
  std::ofstream(dir.Path() / "blocker") << "a file where the folder would be";
  EXPECT_THROW(LogToFile((dir.Path() / "blocker" / "quorvex.log").string()), std::runtime_error);
  ::testing::internal::CaptureStderr();
  // The failed call above must not disable logging: the line still has to reach standard error.
  LogLine("still logged");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("still logged"), std::string::npos);
}

}  // namespace
}  // namespace quorvex::testing
