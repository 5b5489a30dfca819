// Owner-only access on Windows: a protected access list with one entry, full control for the user who
// runs the program, inherited by everything created below a folder.
#include <windows.h>
// After windows.h.
#include <aclapi.h>

#include <memory>
#include <vector>

#include "platform/files/private_files.h"
#include "platform/windows/wide.h"

namespace quorvex::files {
namespace {

// The SID of the user this process runs as.
std::vector<unsigned char> userSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  bool got = size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  if (!got) return {};
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  std::vector<unsigned char> out(GetLengthSid(sid));
  CopySid(static_cast<DWORD>(out.size()), out.data(), sid);
  return out;
}

}  // namespace

// New files take the access list of their folder, which MakePrivate sets: nothing to do per process.
void KeepNewFilesPrivate() {}

void MakePrivate(const std::string& path) {
  std::vector<unsigned char> sid = userSid();
  if (sid.empty()) return;
  EXPLICIT_ACCESSW entry{};
  entry.grfAccessPermissions = GENERIC_ALL;
  entry.grfAccessMode = SET_ACCESS;
  entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_USER;
  entry.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid.data());
  PACL acl = nullptr;
  if (SetEntriesInAclW(1, &entry, nullptr, &acl) != ERROR_SUCCESS) return;
  std::wstring wide = windows::Wide(path);
  // Protected: nothing is inherited from the profile; existing files below a folder take the new
  // inherited entry (SetNamedSecurityInfo passes it down).
  SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        acl, nullptr);
  LocalFree(acl);
}

}  // namespace quorvex::files
