#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include "platform/files/new_file.h"
#include "platform/windows/wide.h"

namespace quorvex::files {

// The C runtime of Windows knows no "x" mode: an exclusive open of a wide path instead.
std::FILE* CreateNewFile(const std::string& path) {
  int fd = -1;
  if (_wsopen_s(&fd, windows::Wide(path).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _SH_DENYNO,
                _S_IREAD | _S_IWRITE) != 0) {
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (!file) _close(fd);
  return file;
}

}  // namespace quorvex::files
