/*
 * Narrows access in two ways: a process-wide umask covers what is created later, and a walk over a
 * path resets the modes of what already exists. The walk goes by symlink_status, so it sees links
 * themselves, not their targets.
 */
#ifndef _WIN32

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "platform/files/private_files.h"

namespace quorvex::files {
namespace {

namespace stdfs = std::filesystem;

void narrow(const stdfs::path& path, bool folder) {
  std::error_code ignored;
  stdfs::permissions(path,
                     folder ? stdfs::perms::owner_all : stdfs::perms::owner_read | stdfs::perms::owner_write,
                     stdfs::perm_options::replace, ignored);
}

}  // namespace

void KeepNewFilesPrivate() { umask(S_IRWXG | S_IRWXO); }

void MakePrivate(const std::string& path) {
  std::error_code error;
  stdfs::file_status status = stdfs::symlink_status(path, error);
  // Setting permissions follows a symbolic link, so a link is left alone; otherwise its target,
  // perhaps outside this folder, would change.
  if (error || stdfs::is_symlink(status)) return;
  if (!stdfs::is_directory(status)) return narrow(path, false);
  narrow(path, true);
  // The iterator enters a subfolder only on the next increment, after narrow has given the owner
  // access to it.
  for (auto it = stdfs::recursive_directory_iterator(path, error);
       !error && it != stdfs::recursive_directory_iterator(); it.increment(error)) {
    stdfs::file_status entry = it->symlink_status(error);
    if (error) break;
    if (stdfs::is_symlink(entry)) continue;
    narrow(it->path(), stdfs::is_directory(entry));
  }
}

}  // namespace quorvex::files

#endif  // _WIN32
