/*
 * Runs SafeFilename over a table of names and compares each result with the exact text expected.
 */
#include "utils/fs/fs.h"

#include <gtest/gtest.h>

namespace quorvex::fs {
namespace {

// A whole run becomes one underscore, so the two-byte letters around the "d" give "_d_", and "___"
// shrinks to "_".
TEST(SafeFilename, ReplacesRunsOfUnsafeCharacters) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Quorvex", "Quorvex"},
      {"", "untitled"},
      {"a b", "a_b"},
      {"Kowalski, Sp.", "Kowalski_Sp_"},
      {"\xC5\x81\xC3\xB3\x64\xC5\xBA", "_d_"},
      {"___", "_"},
      {"FV/2024/01", "FV_2024_01"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeFilename(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quorvex::fs
