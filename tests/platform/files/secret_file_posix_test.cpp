// Secrets on disk: readable by the owner only, replaced whole, removed on request.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files/secret_file.h"
#include "support/test_server.h"

namespace quorvex::files {
namespace {

TEST(SecretFile, IsTheOwnersAloneAndReplacedWhole) {
  testing::TempDir dir;
  const std::string path = (dir.Path() / "secret").string();
  EXPECT_FALSE(ReadSecret(path));
  WriteSecret(path, "first|secret-that-is-long");
  WriteSecret(path, "second");
  EXPECT_EQ(ReadSecret(path), "second");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));
  RemoveSecret(path);
  EXPECT_FALSE(ReadSecret(path));
  EXPECT_THROW(WriteSecret((dir.Path() / "missing" / "secret").string(), "x"), std::runtime_error);
}

}  // namespace
}  // namespace quorvex::files
