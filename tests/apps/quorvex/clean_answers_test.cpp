// Clean answers where the program once failed: pages that do not exist answer 404, a read-only
// application folder is logged and the headless server goes on, a KSeF token saved on a full disk gets
// the disk-full message, and what a killed run left behind is removed at the next start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "apps/quorvex/prod.h"
#include "platform/browser/launcher.h"
#include "support/api_client.h"
#include "support/serve_process.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

TEST(PageRoutesCleanAnswers, PagesThatDoNotExistAnswer404) {
  TestServer server;
  for (const char* path :
       {"/settings", "/correction", "/correction/", "/settingss", "/nowhere", "/invoicex/1"}) {
    HttpResult res = Get(server.Port(), path);
    EXPECT_EQ(res.status, 404) << path << ": " << res.body.substr(0, 200);
  }
  for (const char* path : {"/", "/invoice", "/invoice/new", "/settings/1", "/customer", "/product/new"}) {
    EXPECT_EQ(Get(server.Port(), path).status, 200) << path;
  }
}

// Makes a folder read-only even for root (the immutable flag), or by its mode for other users; undone
// when destroyed.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(stdfs::path path) : path_(std::move(path)) { set(true); }
  ~ReadOnlyFolder() { set(false); }

 private:
  void set(bool on) {
    if (geteuid() != 0) {
      stdfs::permissions(path_,
                         on ? stdfs::perms::owner_read | stdfs::perms::owner_exec : stdfs::perms::owner_all);
      return;
    }
    const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0) << path_;
    int flags = 0;
    ASSERT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    EXPECT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0) << "cannot set the immutable flag on " << path_;
    close(fd);
  }
  stdfs::path path_;
};

TEST(PageRoutesCleanAnswers, TheHeadlessServerLogsAReadOnlyFolderAndGoesOn) {
  TempDir home;
  {
    ServeProcess first(home.Path());
    Api(first.Port()).Create("customer", {{"name", "Klient"}});
    first.Stop();
  }
  ReadOnlyFolder readOnly(home.Path() / ".Quorvex");
  ServeProcess server(home.Path(), /*requireSession=*/false);
  EXPECT_EQ(Get(server.Port(), "/api/healthchecker").status, 200);
  EXPECT_NE(server.Errors().find("cannot write"), std::string::npos) << server.Errors();
  EXPECT_EQ(server.Stop(), 0) << server.Errors();
}

TEST(PageRoutesCleanAnswers, ATokenSavedOnAFullDiskGetsTheDiskFullMessage) {
  stdfs::path mounted;
  {
    TestServer server([&](const stdfs::path& home) {
      mounted = home / ".Quorvex";
      stdfs::create_directories(mounted);
      ASSERT_EQ(mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=2m,mode=0700"), 0) << "mount a small disk";
    });
    const Api a(server.Port());
    {
      // Fills what is left of the disk.
      std::ofstream filler(mounted / "filler", std::ios::binary);
      const std::string block(4096, 'x');
      while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
      }
    }
    ApiResult res = a.Post("/api/v1/settings/1", {{"ksef_token", "token-na-pelny-dysk"}});
    EXPECT_EQ(res.status, 503) << res.text;
    EXPECT_EQ(res.json.value("message", ""), "Brak miejsca na dysku: zmiany nie zostały zapisane.")
        << res.text;
    EXPECT_FALSE(stdfs::exists(mounted / "ksef-token"));
    stdfs::remove(mounted / "filler");
    res = a.Post("/api/v1/settings/1", {{"ksef_token", "token-z-miejscem"}});
    EXPECT_EQ(res.status, 200) << res.text;
  }
  // Detached at once: the log file of the run may still be open on it.
  EXPECT_EQ(umount2(mounted.c_str(), MNT_DETACH), 0);
  std::error_code ignored;
  stdfs::remove_all(mounted.parent_path(), ignored);
}

TEST(PageRoutesCleanAnswers, WhatAKilledRunLeftBehindIsRemovedAtTheNextStart) {
  TempDir home;
  stdfs::create_directories(home.Path() / ".Quorvex");
  std::ofstream(home.Path() / ".Quorvex" / "session.json") << R"({"url":"http://127.0.0.1:1","token":"old"})";
  // A profile folder of a process that has ended, and one of a process that runs (this one).
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const stdfs::path temporary = stdfs::temp_directory_path();
  const stdfs::path left =
      temporary / (std::string(browser::kProfilePrefix) + std::to_string(ended) + "-test01");
  const stdfs::path running =
      temporary / (std::string(browser::kProfilePrefix) + std::to_string(getpid()) + "-test02");
  stdfs::create_directories(left / "Default");
  stdfs::create_directories(running / "Default");

  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.Path().c_str(), 1);
  auto program = program::Prepare();
  EXPECT_FALSE(stdfs::exists(home.Path() / ".Quorvex" / "session.json"));
  EXPECT_FALSE(stdfs::exists(left));
  EXPECT_TRUE(stdfs::exists(running));
  program.reset();
  setenv("HOME", oldHome.c_str(), 1);
  stdfs::remove_all(running);
}

}  // namespace
}  // namespace quorvex::testing
