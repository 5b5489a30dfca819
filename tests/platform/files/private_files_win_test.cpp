// The data folder on Windows: a protected access list that lets in its owner only, passed on to what
// is created in it and to what was there before.
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/files/private_files.h"
#include "support/test_server.h"

namespace quorvex::files {
namespace {

std::vector<unsigned char> userSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  return std::vector<unsigned char>(static_cast<unsigned char*>(sid),
                                    static_cast<unsigned char*>(sid) + GetLengthSid(sid));
}

struct Access {
  bool isProtected = false;
  std::vector<std::vector<unsigned char>> allowed;  // the SIDs of the entries that allow something
  int denied = 0;
};

Access accessOf(const std::filesystem::path& path) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  Access out;
  if (GetNamedSecurityInfoW(path.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS) {
    ADD_FAILURE() << "no access list: " << path.string();
    return out;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  out.isProtected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    GetAce(acl, i, reinterpret_cast<void**>(&header));
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
      PSID sid = &ace->SidStart;
      out.allowed.emplace_back(static_cast<unsigned char*>(sid),
                               static_cast<unsigned char*>(sid) + GetLengthSid(sid));
    } else {
      ++out.denied;
    }
  }
  LocalFree(descriptor);
  return out;
}

TEST(PrivateFilesWindows, TheFolderAndWhatIsInItAreTheOwnersAlone) {
  testing::TempDir dir;
  const auto folder = dir.Path() / u8"Dane Łukasza Żółć";
  std::filesystem::create_directories(folder / "backups");
  std::ofstream(folder / "before.db") << "x";
  const std::u8string text = folder.u8string();
  MakePrivate(std::string(text.begin(), text.end()));
  std::ofstream(folder / "backups" / "after.db") << "y";

  const auto me = userSid();
  for (const auto& path :
       {folder, folder / "before.db", folder / "backups", folder / "backups" / "after.db"}) {
    Access access = accessOf(path);
    ASSERT_EQ(access.allowed.size(), 1u) << path.string();
    EXPECT_EQ(access.allowed[0], me) << path.string();
    EXPECT_EQ(access.denied, 0) << path.string();
  }
  EXPECT_TRUE(accessOf(folder).isProtected);
}

}  // namespace
}  // namespace quorvex::files
