// Secrets on Windows: encrypted for the user with the data-protection API (DPAPI), written beside and
// moved over the old file, so a reader never sees half a secret.
#include <windows.h>
// After windows.h.
#include <dpapi.h>

#include <stdexcept>

#include "platform/files/secret_file.h"
#include "platform/windows/wide.h"

namespace quorvex::files {
namespace {

// Writes the whole blob and flushes it to disk; CREATE_ALWAYS empties a leftover file of the same
// name, and share mode 0 keeps others from opening it meanwhile.
bool writeAll(const std::wstring& path, const DATA_BLOB& blob) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, blob.pbData, blob.cbData, &written, nullptr) && written == blob.cbData &&
                  FlushFileBuffers(file);
  // CloseHandle comes first so that the handle is closed even when the write failed.
  return CloseHandle(file) && ok;
}

}  // namespace

// Seals the secret in memory first, so only the encrypted form reaches the disk. The move is tried
// only after a complete write, and either failure deletes the temporary file and leaves the old
// secret in place.
void WriteSecret(const std::string& path, const std::string& secret) {
  DATA_BLOB plain{static_cast<DWORD>(secret.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
  DATA_BLOB sealed{};
  // CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than prompt the user.
  if (!CryptProtectData(&plain, L"Quorvex", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed))
    throw std::runtime_error("cannot write " + path);
  const std::wstring target = windows::Wide(path);
  const std::wstring temporary = target + L".new";
  const bool written = writeAll(temporary, sealed);
  // DPAPI allocates the output blob, and the caller must release it with LocalFree, whether or not
  // the write succeeded.
  LocalFree(sealed.pbData);
  if (!written ||
      !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}

// Reads the sealed bytes in blocks and decrypts them; a file that cannot be opened and one that
// DPAPI cannot decrypt both give nullopt.
std::optional<std::string> ReadSecret(const std::string& path) {
  HANDLE file = CreateFileW(windows::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  CloseHandle(file);
  DATA_BLOB sealed{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
  DATA_BLOB plain{};
  if (!CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain))
    return std::nullopt;
  std::string secret(reinterpret_cast<char*>(plain.pbData), plain.cbData);
  // The decrypted buffer is wiped before it is freed, so the plain text does not linger in the
  // heap there; the returned copy is the caller's.
  SecureZeroMemory(plain.pbData, plain.cbData);
  LocalFree(plain.pbData);
  return secret;
}

void RemoveSecret(const std::string& path) { DeleteFileW(windows::Wide(path).c_str()); }

}  // namespace quorvex::files
