/*
 * Reads a ZIP archive from memory into names with inflated bytes, and builds one in memory,
 * through libzip. Both ways run over a libzip buffer source, which the archive handle owns once it
 * has opened, so a failed open leaves the source to the caller. Writing only queues the entries;
 * zip_close produces the archive, which is then read back from the source.
 */
#include "platform/archive/zip.h"

#include <zip.h>

#include <cstdio>
#include <memory>

namespace quorvex::archive {

namespace {

// zip_error_strerror returns text owned by the error, so Text copies it out before the destructor
// frees it.
struct ErrorText {
  zip_error_t error;
  ErrorText() { zip_error_init(&error); }
  ~ErrorText() { zip_error_fini(&error); }
  std::string Text() { return zip_error_strerror(&error); }
};

struct ArchiveCloser {
  // Discarding also releases the source that the archive took over.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

std::vector<ZipEntry> ReadZip(std::string_view archive, const ZipLimits& limits) {
  ErrorText error;
  // The 0 leaves the bytes with the caller: libzip reads them in place.
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error.error);
  if (!source) throw ZipError("ZIP: " + error.Text());
  std::unique_ptr<zip_t, ArchiveCloser> zip(
      zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error.error));
  if (!zip) {
    zip_source_free(source);
    throw ZipError("ZIP: " + error.Text());
  }
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (count < 0) throw ZipError("ZIP: no list of entries");
  if (static_cast<std::size_t>(count) > limits.maxEntries)
    throw ZipError("ZIP: too many entries (" + std::to_string(count) + ")");
  std::vector<ZipEntry> out;
  std::size_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!name) throw ZipError("ZIP: an entry without a name");
    ZipEntry entry{name, ""};
    // Folders yield no entry but did count towards maxEntries.
    if (!entry.name.empty() && entry.name.back() == '/') continue;
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0));
    if (!file) throw ZipError("ZIP: " + entry.name + ": " + zip_strerror(zip.get()));
    char buffer[64 * 1024];
    for (;;) {
      const zip_int64_t read = zip_fread(file.get(), buffer, sizeof buffer);
      if (read < 0) throw ZipError("ZIP: " + entry.name + ": " + zip_file_strerror(file.get()));
      if (read == 0) break;
      const auto bytes = static_cast<std::size_t>(read);
      // Counts the bytes really inflated, before they are kept: with a limit of 100000, a first
      // piece of 65536 passes and a second of 40000 throws.
      if (entry.bytes.size() + bytes > limits.maxEntryBytes)
        throw ZipError("ZIP: " + entry.name + " is larger than allowed");
      if (total + bytes > limits.maxTotalBytes) throw ZipError("ZIP: the files are larger than allowed");
      entry.bytes.append(buffer, bytes);
      total += bytes;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

std::string WriteZip(const std::vector<ZipEntry>& entries) {
  ErrorText error;
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error.error);
  if (!target) throw ZipError("ZIP: " + error.Text());
  // The archive's own reference goes with zip_close; this second one keeps the written bytes
  // readable until the function returns.
  zip_source_keep(target);
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(target, zip_source_free);
  zip_t* zip = zip_open_from_source(target, ZIP_TRUNCATE, &error.error);
  if (!zip) {
    zip_source_free(target);  // the reference zip_open_from_source did not take
    throw ZipError("ZIP: " + error.Text());
  }
  for (const ZipEntry& entry : entries) {
    zip_source_t* data = zip_source_buffer(zip, entry.bytes.data(), entry.bytes.size(), 0);
    // A repeated name replaces the earlier entry instead of failing. The bytes are not copied
    // here, so entries must stay unchanged until zip_close.
    if (!data || zip_file_add(zip, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      if (data) zip_source_free(data);
      // Copied first, because zip_discard frees the archive that holds the text.
      const std::string why = zip_strerror(zip);
      zip_discard(zip);
      throw ZipError("ZIP: " + entry.name + ": " + why);
    }
  }
  if (zip_close(zip) < 0) {
    const std::string why = zip_strerror(zip);
    zip_discard(zip);
    throw ZipError("ZIP: " + why);
  }
  if (zip_source_open(target) < 0) throw ZipError("ZIP: the written archive cannot be read back");
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    const zip_int64_t read = zip_source_read(target, buffer, sizeof buffer);
    if (read < 0) {
      zip_source_close(target);
      throw ZipError("ZIP: the written archive cannot be read back");
    }
    if (read == 0) break;
    out.append(buffer, static_cast<std::size_t>(read));
  }
  zip_source_close(target);
  return out;
}

}  // namespace quorvex::archive
