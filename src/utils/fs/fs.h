#pragma once
// File helpers of the framework: file-name-safe words, timestamped backups, and the read-only trees of
// the files built into the executable.

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::fs {

// A failure of a file helper; what() is the exact message.
class FsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Replaces every run of characters other than A-Z, a-z and 0-9 by one "_"; "untitled" for an empty name.
std::string SafeFilename(std::string_view name);

// Copies a file, or a whole folder, into a new entry "backup-<stamp>[ext]" of destFolder (the stamp is
// clock::LocalStamp's 14 digits).
// Throws FsError: "unsupported file type: <ext>" for a folder with an extension, or the I/O failure.
// A source file that cannot be opened throws before anything is created.
void Backup(const std::string& source, const std::string& destFolder, std::string_view stamp);

// One file of a read-only tree.
struct FileEntry {
  std::string_view data;
};

// A read-only tree of built-in files, rooted at a folder; paths inside it are relative ("index.pug").
class ReadOnlyTree {
 public:
  ReadOnlyTree() = default;

  // The file at a relative path ("a/b.css"; a leading "/" or "./" is ignored), or nothing.
  std::optional<std::string_view> Find(std::string_view path) const;
  // Whether the relative path names a folder of the tree ("" and "." are the root).
  bool IsDir(std::string_view path) const;
  // Every file path of the tree, sorted.
  std::vector<std::string> Files() const;
  const std::string& Root() const { return root_; }

 private:
  friend ReadOnlyTree BuildFS(std::string_view folder);
  std::string root_;
  std::shared_ptr<const std::map<std::string, std::string_view, std::less<>>> files_;
};

// The sub-tree of the built-in files rooted at folder ("views", "dist/assets", "translations").
// Throws FsError when the folder name is not a valid relative path.
ReadOnlyTree BuildFS(std::string_view folder);

// Reads a whole file: from the tree when one is given, otherwise from disk. Throws FsError on failure.
std::string ReadFile(std::string_view name, const ReadOnlyTree* tree = nullptr);

// Cleans a slash-separated relative path lexically ("a/./b/../c" → "a/c"); nullopt when it climbs out.
std::optional<std::string> CleanRelative(std::string_view path);

}  // namespace quorvex::fs
