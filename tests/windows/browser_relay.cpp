// A stand-in "chrome.exe" for the Windows build under Wine, where no Windows browser exists: it hands
// the DevTools channel that the program gives it (C runtime descriptors 3 and 4, inherited pipe
// handles) to tests/windows/browser_bridge.js over a loopback connection, and the bridge runs Debian's
// Chromium with the same flags on that channel. So the program under Wine starts, drives and prints
// with a real browser, through its own Windows code. The bridge's port is in QUORVEX_BRIDGE_PORT.
#include <winsock2.h>
// After winsock2.h.
#include <io.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::string utf8(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool sendAll(SOCKET s, const char* data, int size) {
  while (size > 0) {
    const int n = send(s, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

}  // namespace

int main() {
  const char* port = std::getenv("QUORVEX_BRIDGE_PORT");
  if (!port) {
    std::fprintf(stderr, "browser relay: QUORVEX_BRIDGE_PORT is not set\n");
    return 2;
  }
  HANDLE commands = reinterpret_cast<HANDLE>(_get_osfhandle(3));
  HANDLE answers = reinterpret_cast<HANDLE>(_get_osfhandle(4));
  if (commands == INVALID_HANDLE_VALUE || answers == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "browser relay: no DevTools descriptors 3 and 4\n");
    return 2;
  }
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "browser relay: the bridge does not answer on port %s\n", port);
    return 2;
  }
  // First line: the flags, as a JSON array.
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::string line = "[";
  for (int i = 1; i < count; ++i) line += (i > 1 ? "," : "") + jsonString(utf8(argv[i]));
  line += "]\n";
  LocalFree(argv);
  if (!sendAll(s, line.data(), static_cast<int>(line.size()))) return 2;

  std::thread toBrowser([&] {
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(commands, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      if (!sendAll(s, buffer, static_cast<int>(n))) break;
    }
    shutdown(s, SD_SEND);
  });
  toBrowser.detach();
  char buffer[65536];
  for (;;) {
    const int n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    DWORD written = 0;
    if (!WriteFile(answers, buffer, static_cast<DWORD>(n), &written, nullptr)) break;
  }
  // The browser has ended: so does its stand-in, as a closed window ends a browser.
  std::fflush(nullptr);
  ExitProcess(0);
}
