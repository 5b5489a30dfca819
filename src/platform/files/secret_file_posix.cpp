/*
 * Replaces a secret by way of a neighbouring ".new" file: write, sync, close, then rename over the
 * old one. A failure before the rename leaves the old secret as it was, removes the new file and
 * is thrown with a cause taken from errno.
 */
#ifndef _WIN32

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/files/secret_file.h"

namespace quorvex::files {

namespace {

SecretNotWritten::Cause causeOf(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return SecretNotWritten::Cause::DiskFull;
    case EROFS:
    case EACCES:
    case EPERM:
      return SecretNotWritten::Cause::ReadOnly;
    default:
      return SecretNotWritten::Cause::Other;
  }
}

}  // namespace

void WriteSecret(const std::string& path, const std::string& secret) {
  // A leftover from an interrupted write is unlinked first, because O_EXCL refuses an existing
  // name.
  const std::string temporary = path + ".new";
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) throw SecretNotWritten(path, causeOf(errno));
  std::size_t done = 0;
  while (done < secret.size()) {
    const ssize_t n = ::write(fd, secret.data() + done, secret.size() - done);
    if (n <= 0) {
      // A write that returns 0 sets no errno, so it is reported as a full disk.
      const int error = n < 0 ? errno : ENOSPC;
      ::close(fd);
      ::unlink(temporary.c_str());
      throw SecretNotWritten(path, causeOf(error));
    }
    done += static_cast<std::size_t>(n);
  }
  // The first error is kept, and the rename runs only when both fsync and close succeeded. The
  // fchmod sets the exact mode whatever the umask took away at open.
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    throw SecretNotWritten(path, causeOf(error));
  }
}

std::optional<std::string> ReadSecret(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // An existing but empty file gives an empty string, not nullopt.
  return text.str();
}

void RemoveSecret(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace quorvex::files

#endif  // _WIN32
