// UTF-8 checks: well-formed text passes, and the offset of the first bad byte is named.
#include "utils/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex {
namespace {

TEST(Utf8, FirstInvalidByte) {
  const std::pair<std::string, std::optional<std::size_t>> cases[] = {
      {"", std::nullopt},
      {"Łódź, ul. Żółta 5", std::nullopt},
      {"Київ", std::nullopt},
      {"\xF0\x9F\x98\x80 emoji", std::nullopt},  // U+1F600
      {"\xF4\x8F\xBF\xBF", std::nullopt},        // U+10FFFF, the last code point
      {std::string("a\0b", 3), std::nullopt},    // NUL is a character like any other
      {"ab\xFF", 2},                             // never a UTF-8 byte
      {"a\x80", 1},                              // continuation without a lead
      {"\xC3", 0},                               // cut short at the end
      {"\xC3(", 0},                              // lead without its continuation
      {"\xC0\xAF", 0},                           // overlong "/"
      {"\xE0\x80\xAF", 0},                       // overlong, three bytes
      {"\xED\xA0\x80", 0},                       // U+D800, a surrogate
      {"\xF4\x90\x80\x80", 0},                   // above U+10FFFF
      {"ok \xE2\x82", 3},                        // "€" cut short
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(utf8::FirstInvalidByte(text), expected) << ::testing::PrintToString(text);
    EXPECT_EQ(utf8::IsValid(text), !expected.has_value());
  }
}

}  // namespace
}  // namespace quorvex
