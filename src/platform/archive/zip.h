#pragma once
// ZIP archives in memory, over libzip: the packages KSeF exports invoices in are read here, within
// limits that keep a hostile archive (too many entries, a small file that inflates to gigabytes) from
// exhausting memory; and written, for the test double that makes such packages.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::archive {

// An archive that cannot be read (not a ZIP, damaged, an entry that does not inflate) or that
// oversteps the limits; what() says which.
class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ZipLimits {
  std::size_t maxEntries = 20000;
  std::size_t maxEntryBytes = 64u * 1024 * 1024;    // one entry, inflated
  std::size_t maxTotalBytes = 1024u * 1024 * 1024;  // all entries, inflated
};

struct ZipEntry {
  std::string name;
  std::string bytes;
};

// The files of the archive in its order (folders left out), inflated and checked against their CRC.
// Throws ZipError.
std::vector<ZipEntry> ReadZip(std::string_view archive, const ZipLimits& limits = {});

// An archive of the entries, deflated, names marked as UTF-8. Throws ZipError.
std::string WriteZip(const std::vector<ZipEntry>& entries);

}  // namespace quorvex::archive
