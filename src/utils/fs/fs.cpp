/*
 * Makes file names harmless, copies files or folders into stamped backups, and serves files built
 * into the executable through in-memory trees. BuildFS selects the table entries below one folder
 * and keys them by their remaining path; Find and IsDir then look up cleaned paths in that sorted
 * map. ReadFile goes through such a tree or straight to disk. Failures of copying, building a tree
 * and reading are thrown as FsError, whereas lookups in a tree report a miss by their return
 * value.
 */
#include "utils/fs/fs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "utils/fs/path.h"

namespace quorvex::embedded {
// One built-in file. Trees keep views of data instead of copying it, so the table's bytes must
// outlive every tree.
struct Entry {
  std::string_view path;
  std::string_view data;
};
extern const Entry kFiles[];
extern const std::size_t kFileCount;
}  // namespace quorvex::embedded

namespace quorvex::fs {
namespace stdfs = std::filesystem;

namespace {

bool isSafeChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The extension of the last path element, dot included; "" when it has none.
std::string extensionOf(std::string_view path) {
  // Only the last element is searched, so a dot in a folder name does not count: "a.b/c" has no
  // extension.
  auto slash = path.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(last.substr(dot));
}

[[noreturn]] void fail(const std::string& what, const std::error_code& ec) {
  throw FsError(what + ": " + ec.message());
}

void copyFile(const stdfs::path& from, const stdfs::path& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) throw FsError("open " + TextOf(from) + ": no such file or directory");
  std::error_code ec;
  stdfs::create_directories(to.parent_path(), ec);
  if (ec) fail("mkdir " + TextOf(to.parent_path()), ec);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) throw FsError("create " + TextOf(to) + ": cannot create file");
  out << in.rdbuf();
  // Flushing here brings buffered write errors into the stream state while they can still be
  // thrown; the destructor would drop them.
  out.flush();
  if (!out) throw FsError("write " + TextOf(to) + ": write failed");
}

void backupFolder(const stdfs::path& source, const stdfs::path& target) {
  std::error_code ec;
  stdfs::create_directories(target, ec);
  if (ec) fail("mkdir " + TextOf(target), ec);
  std::vector<stdfs::path> entries;
  for (auto it = stdfs::recursive_directory_iterator(source, ec);
       !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
    entries.push_back(it->path());
  }
  if (ec) fail("walk " + TextOf(source), ec);
  // The list is complete before copying starts, so new copies cannot join the walk. Sorting puts a
  // folder ahead of its contents.
  std::sort(entries.begin(), entries.end());
  for (const auto& entry : entries) {
    auto rel = stdfs::relative(entry, source, ec);
    if (ec) fail("rel " + TextOf(entry), ec);
    auto dest = target / rel;
    if (stdfs::is_directory(entry, ec)) {
      stdfs::create_directories(dest, ec);
      if (ec) fail("mkdir " + TextOf(dest), ec);
      stdfs::permissions(dest, stdfs::status(entry).permissions(), ec);
    } else {
      copyFile(entry, dest);
    }
  }
}

}  // namespace

// Works on bytes, so a multi-byte UTF-8 letter and the blank after it form one run: "Zoë 5/24"
// becomes "Zo_5_24".
std::string SafeFilename(std::string_view name) {
  std::string out;
  bool inRun = false;
  for (unsigned char c : name) {
    if (isSafeChar(c)) {
      out.push_back(static_cast<char>(c));
      inRun = false;
    } else if (!inRun) {
      out.push_back('_');
      inRun = true;
    }
  }
  return out.empty() ? "untitled" : out;
}

void Backup(const std::string& source, const std::string& destFolder, std::string_view stamp) {
  std::string ext = extensionOf(source);
  std::error_code ec;
  stdfs::path src = PathOf(source);
  // A source that does not exist is not a directory either, so it falls through to copyFile, which
  // throws the open error.
  if (stdfs::is_directory(src, ec)) {
    if (!ext.empty()) throw FsError("unsupported file type: " + ext);
    backupFolder(src, PathOf(destFolder) / ("backup-" + std::string(stamp)));
    return;
  }
  // The file keeps its extension, or gets ".bak" when it has none. An existing file of that name
  // is overwritten.
  copyFile(src, PathOf(destFolder) / ("backup-" + std::string(stamp) + (ext.empty() ? ".bak" : ext)));
}

std::optional<std::string> CleanRelative(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  // The end position is included so that the text after the last slash, even when empty, gets its
  // turn; next + 1 then passes the end and stops the loop.
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    std::string_view part = path.substr(pos, next - pos);
    if (part == "..") {
      // Climbing is judged at each step, not on the final result: "a/../b" gives "b", but "../a"
      // is refused even if later parts would lead back in.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = next + 1;
  }
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out.push_back('/');
    out.append(p);
  }
  return out;
}

std::optional<std::string_view> ReadOnlyTree::Find(std::string_view path) const {
  if (!files_) return std::nullopt;
  auto clean = CleanRelative(path);
  if (!clean || clean->empty()) return std::nullopt;
  auto it = files_->find(*clean);
  if (it == files_->end()) return std::nullopt;
  // The view points at the built-in data, not into the map, so it does not depend on the tree's
  // lifetime.
  return it->second;
}

bool ReadOnlyTree::IsDir(std::string_view path) const {
  if (!files_) return false;
  auto clean = CleanRelative(path);
  if (!clean) return false;
  if (clean->empty()) return true;
  std::string prefix = *clean + "/";
  // The map holds only files, so a folder exists when some key starts with its prefix, and
  // lower_bound lands on the first such key if there is one. The slash in the prefix keeps "css"
  // from matching "css-old/a".
  auto it = files_->lower_bound(prefix);
  return it != files_->end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> ReadOnlyTree::Files() const {
  std::vector<std::string> out;
  if (files_)
    for (const auto& [k, v] : *files_) out.push_back(k);
  return out;
}

ReadOnlyTree BuildFS(std::string_view folder) {
  auto clean = CleanRelative(folder);
  // CleanRelative drops a leading slash, so an absolute name has to be refused here separately.
  if (!clean || clean->empty() || folder.empty() || folder.front() == '/')
    throw FsError("sub " + std::string(folder) + ": invalid name");
  std::string prefix = *clean + "/";
  auto files = std::make_shared<std::map<std::string, std::string_view, std::less<>>>();
  for (std::size_t i = 0; i < embedded::kFileCount; ++i) {
    const auto& entry = embedded::kFiles[i];
    // With folder "views", the entry "views/index.pug" is stored as "index.pug". A folder that
    // matches nothing yields an empty tree, not an error.
    if (entry.path.substr(0, prefix.size()) == prefix)
      files->emplace(entry.path.substr(prefix.size()), entry.data);
  }
  ReadOnlyTree tree;
  tree.root_ = *clean;
  // The map becomes const and shared, so copies of a tree refer to the same files.
  tree.files_ = std::move(files);
  return tree;
}

std::string ReadFile(std::string_view name, const ReadOnlyTree* tree) {
  if (tree) {
    auto data = tree->Find(name);
    if (!data) throw FsError("open " + std::string(name) + ": file does not exist");
    return std::string(*data);
  }
  // On disk the name is opened as given; only tree lookups clean it.
  std::ifstream in{PathOf(name), std::ios::binary};
  if (!in) throw FsError("open " + std::string(name) + ": no such file or directory");
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace quorvex::fs
