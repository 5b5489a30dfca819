#pragma once
// Paths from UTF-8 text and back. On Linux the bytes stay as they are. On Windows a path holds wide
// characters, and a plain std::string would be converted in the C runtime's code page, which turns a
// profile such as C:\Users\Łukasz Żółć into another folder: every path the program builds from its
// text (the home folder, the database, the backups, the logo) goes through these two.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvex::fs {

inline std::filesystem::path PathOf(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string TextOf(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace quorvex::fs
