#pragma once
// The folder of database backups: names, which ones to keep, and the free space a new one needs.
// A backup is "backup-<YYYYMMDDhhmmss>[-N]<ext>" (N counts backups made within one second).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::fs {

struct BackupFile {
  std::filesystem::path path;
  std::string stamp;  // the 14 digits of the name
  int ordinal = 0;    // N of the name, 0 without one
};

// The backups with the extension in folder, oldest first; other files are ignored. Nothing when the
// folder does not exist.
std::vector<BackupFile> ListBackups(const std::filesystem::path& folder, std::string_view extension);

// How many of the newest backups are always kept, and over how many months the newest of each month is.
inline constexpr std::size_t kKeepNewest = 10;
inline constexpr int kKeepMonths = 12;

// For each backup (oldest first, as ListBackups gives them), whether it is kept: the 10 newest, the
// newest of each of the 12 calendar months up to the month of nowStamp (YYYYMM... of the local time),
// and the newest of each year.
std::vector<bool> KeptBackups(const std::vector<BackupFile>& backups, std::string_view nowStamp);

// A path in folder for a backup made at stamp that no file has yet.
std::filesystem::path NewBackupPath(const std::filesystem::path& folder, const std::string& stamp,
                                    std::string_view extension);

// Bytes free for this user on the file system holding path (0 when it cannot be told).
std::uintmax_t FreeSpace(const std::filesystem::path& path);

// Replaces the free-space measure (tests simulate a nearly full disk with it); an empty function
// restores the real one.
void SetFreeSpaceProbe(std::function<std::uintmax_t(const std::filesystem::path&)> probe);

}  // namespace quorvex::fs
