/*
 * Finds the profile folder from the environment first, then from the shell's known folders, and
 * returns it as UTF-8.
 */
#include <windows.h>
// After windows.h.
#include <shlobj.h>

#include <stdexcept>

#include "platform/files/user_folder.h"
#include "platform/windows/wide.h"

namespace quorvex::files {

std::string HomeFolder() {
  const DWORD size = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  // The size counts the terminator: 0 means not set, 1 set but empty.
  if (size > 1) {
    std::wstring value(size, L'\0');
    // The second call returns the length without the terminator, so resize drops it: C:\Users\a
    // gives 11, then 10.
    value.resize(GetEnvironmentVariableW(L"USERPROFILE", value.data(), size));
    if (!value.empty()) return windows::Utf8(value);
  }
  wchar_t* profile = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &profile) == S_OK && profile && *profile) {
    std::string folder = windows::Utf8(profile);
    CoTaskMemFree(profile);
    return folder;
  }
  if (profile) CoTaskMemFree(profile);
  throw std::runtime_error("%userprofile% is not defined");
}

bool LogToFiles() { return true; }

}  // namespace quorvex::files
