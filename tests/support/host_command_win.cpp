// Under Wine a Linux program started by its Unix path runs detached: Wine gives no handle to wait for
// and no exit code. So the command runs inside a /bin/sh script that writes its exit status into a
// file of a folder of its own, renamed into place once complete, and the test waits for that file.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/host_command.h"

namespace quorvex::testing {

namespace {

using UnixNameOf = char*(__cdecl*)(const wchar_t*);

// Wine's translation of a Windows path into the host's, or null on Windows itself.
UnixNameOf wineUnixName() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel ? reinterpret_cast<UnixNameOf>(
                      reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")))
                : nullptr;
}

// One argument of a Windows command line, quoted as CommandLineToArgvW (and Wine, for a Linux
// program's argv) reads it back.
std::wstring commandArg(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::wstring wide(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

std::atomic<int> made{0};

}  // namespace

std::string HostPath(const std::filesystem::path& path) {
  UnixNameOf unixName = wineUnixName();
  if (!unixName) throw std::runtime_error("host commands need Wine's Linux host");
  char* name = unixName(std::filesystem::absolute(path).wstring().c_str());
  if (!name) throw std::runtime_error("no Linux path for " + path.string());
  std::string text(name);
  HeapFree(GetProcessHeap(), 0, name);
  return text;
}

int RunOnHost(const std::string& command) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("quorvex-host-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string status = HostPath(folder / "status");
  // Wine hands a Linux program the Windows search path: the host's own comes first.
  const std::string script = "PATH=/usr/local/bin:/usr/bin:/bin; export PATH; (" + command +
                             "); echo $? > '" + status + ".new' && mv '" + status + ".new' '" + status + "'";
  std::wstring commandLine = L"/bin/sh -c " + commandArg(wide(script));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(L"/bin/sh", commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &info)) {
    throw std::runtime_error("/bin/sh could not be started (" + std::to_string(GetLastError()) + ")");
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!std::filesystem::exists(folder / "status")) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the host command did not end: " + command);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int code = -1;
  std::ifstream(folder / "status") >> code;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return code;
}

}  // namespace quorvex::testing
