// Secrets on Windows: sealed for the user (DPAPI), never on disk as plain text, replaced whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/files/secret_file.h"
#include "support/test_server.h"

namespace quorvex::files {
namespace {

TEST(SecretFileWindows, IsSealedForTheUserAndReplacedWhole) {
  testing::TempDir dir;
  const auto folder = dir.Path() / u8"Łukasz Żółć";
  std::filesystem::create_directories(folder);
  const std::u8string text = (folder / "ksef-token").u8string();
  const std::string path(text.begin(), text.end());
  EXPECT_FALSE(ReadSecret(path));
  WriteSecret(path, "first|secret-that-is-long");
  WriteSecret(path, "second|token-20261231");
  EXPECT_EQ(ReadSecret(path), "second|token-20261231");
  std::ifstream in(folder / "ksef-token", std::ios::binary);
  const std::string onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();  // Windows deletes no file that is open without shared deletion
  EXPECT_EQ(onDisk.find("token-20261231"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder / "ksef-token.new"));
  // A file that is not a sealed secret reads as none.
  std::ofstream(folder / "plain", std::ios::binary) << "not sealed";
  const std::u8string plain = (folder / "plain").u8string();
  EXPECT_FALSE(ReadSecret(std::string(plain.begin(), plain.end())));
  RemoveSecret(path);
  EXPECT_FALSE(ReadSecret(path));
  const std::u8string missing = (folder / "missing" / "secret").u8string();
  EXPECT_THROW(WriteSecret(std::string(missing.begin(), missing.end()), "x"), std::runtime_error);
}

}  // namespace
}  // namespace quorvex::files
