#pragma once
// Included first into every test source of the Windows build (scripts/test-windows.sh): the POSIX
// environment functions the tests use, over the C runtime's environment (which passes each change on
// to Windows' own). A test that sets HOME means the program's home folder, which on Windows is
// %USERPROFILE%.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

inline std::wstring quorvexTestWide(const char* text) {
  const std::string utf8(text);
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

inline int setenv(const char* name, const char* value, int overwrite) {
  const char* target = std::strcmp(name, "HOME") == 0 ? "USERPROFILE" : name;
  if (!overwrite && std::getenv(target)) return 0;
  return _wputenv_s(quorvexTestWide(target).c_str(), quorvexTestWide(value).c_str()) == 0 ? 0 : -1;
}

// setenv("HOME", path.c_str(), 1): a path's own characters are wide on Windows.
inline int setenv(const char* name, const wchar_t* value, int overwrite) {
  const char* target = std::strcmp(name, "HOME") == 0 ? "USERPROFILE" : name;
  if (!overwrite && std::getenv(target)) return 0;
  return _wputenv_s(quorvexTestWide(target).c_str(), value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) {
  const char* target = std::strcmp(name, "HOME") == 0 ? "USERPROFILE" : name;
  return _wputenv_s(quorvexTestWide(target).c_str(), L"") == 0 ? 0 : -1;
}
