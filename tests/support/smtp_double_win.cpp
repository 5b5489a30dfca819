// Starting and ending the SMTP double on Windows. Under Wine (scripts/test-windows.sh) the server is the
// Linux host's Python: Wine starts a Linux program named by its Unix path as a detached Linux process,
// with no handle to wait for or end, and hands it its arguments as they are. So the arguments are Unix
// paths (wine_get_unix_file_name), the server writes its output into a file of its folder and makes its
// own certificates (no openssl.exe is at hand), the login is passed in a file (the command line would be
// converted with the Linux locale), and the server is ended by writing DIR/stop. On Windows itself, the
// python.exe on the search path is started the same way, its paths left as they are.
#include <fmt/format.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/smtp_double.h"

namespace quorvex::testing {

namespace {

std::atomic<int> made{0};

using UnixNameOf = char*(__cdecl*)(const wchar_t*);

// Wine's translation of a Windows path into the path of the Linux host, or null on Windows itself.
UnixNameOf wineUnixName() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel ? reinterpret_cast<UnixNameOf>(
                      reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")))
                : nullptr;
}

std::wstring wide(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

// How the server names a path: the Linux path under Wine, the path itself on Windows.
std::string hostPath(const std::filesystem::path& path) {
  if (UnixNameOf unixName = wineUnixName()) {
    char* name = unixName(path.wstring().c_str());
    if (!name) throw std::runtime_error("no Unix path for a test folder");
    std::string text(name);
    HeapFree(GetProcessHeap(), 0, name);
    return text;
  }
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// One argument of a Windows command line, quoted as CommandLineToArgvW reads it back.
std::wstring commandArg(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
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

}  // namespace

SmtpDouble::SmtpDouble(SmtpDoubleOptions options) {
  folder_ = std::filesystem::temp_directory_path() /
            fmt::format("quorvex-smtp-{}-{}", static_cast<long>(GetCurrentProcessId()), ++made);
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_);
  const bool underWine = wineUnixName() != nullptr;
  const std::filesystem::path script =
      std::filesystem::path(QUORVEX_SOURCE_DIR) / "tests" / "tools" / "smtp_double.py";
  std::vector<std::string> args = {hostPath(script), hostPath(folder_), "--output",
                                   hostPath(folder_ / "out.txt")};
  if (!options.auth.empty()) {
    std::ofstream(folder_ / "auth.txt", std::ios::binary) << options.auth;
    args.insert(args.end(), {"--auth-file", hostPath(folder_ / "auth.txt")});
  }
  if (options.starttls || options.implicitTls) args.emplace_back("--make-certificates");
  if (options.implicitTls) args.emplace_back("--implicit-tls");

  // The Linux Python under Wine (its path as Wine names a Unix program), else python.exe on the search path.
  std::wstring program = underWine ? L"/usr/bin/python3" : L"python.exe";
  if (!underWine) {
    wchar_t found[MAX_PATH];
    if (SearchPathW(nullptr, L"python.exe", nullptr, MAX_PATH, found, nullptr) == 0)
      throw std::runtime_error("the SMTP double needs python.exe on the search path");
    program = found;
  }
  std::wstring commandLine = commandArg(program);
  for (const std::string& a : args) commandLine += L" " + commandArg(wide(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &info)) {
    throw std::runtime_error(fmt::format("the SMTP double could not be started ({})", GetLastError()));
  }
  CloseHandle(info.hThread);
  pid_ = static_cast<long>(info.dwProcessId);
  if (underWine) {
    // The handle of a Linux process started by Wine tells nothing: it counts as ended at once.
    CloseHandle(info.hProcess);
  } else {
    process_ = info.hProcess;
  }

  const std::filesystem::path outPath = folder_ / "out.txt";
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    text = ReadWholeFile(outPath);
    if (const auto at = text.find("listening ");
        at != std::string::npos && text.find('\n', at) != std::string::npos) {
      port_ = static_cast<unsigned short>(std::stoi(text.substr(at + 10)));
    }
    if (port_ == 0 && process_ && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) break;
  }
  if (port_ == 0) {
    Kill();
    throw std::runtime_error("the SMTP double did not start: " + text);
  }
}

void SmtpDouble::Kill() {
  if (pid_ < 0) return;
  // Asked by a file: it stops listening, writes "stopped" and exits, dropping its connections.
  std::ofstream(folder_ / "stop").put('\n');
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(folder_ / "stopped") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (process_) {
    if (WaitForSingleObject(process_, 5000) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
    process_ = nullptr;
  } else {
    // Its exit follows the file at once; a moment for the Linux side to close the connections.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  pid_ = -1;
}

}  // namespace quorvex::testing
