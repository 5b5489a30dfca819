/*
 * Finds the database backups in a folder by their names, decides which of them to keep, picks an
 * unused name for a new one and measures free disk space. A file counts as a backup only if its
 * name parses, and the stamp and ordinal read from it drive the sorting. KeptBackups relies on
 * that oldest-first order. The replaceable free-space probe is the only shared state, and a mutex
 * guards it.
 */
#include "utils/fs/backups.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>
#include <utility>

#include "utils/fs/path.h"

namespace quorvex::fs {

namespace {

constexpr std::string_view kPrefix = "backup-";
constexpr std::size_t kStampLength = 14;

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads "backup-<14 digits>[-N]<ext>".
bool parseName(std::string_view name, std::string_view extension, BackupFile& out) {
  if (!name.starts_with(kPrefix) || !name.ends_with(extension)) return false;
  std::string_view middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - extension.size());
  if (middle.size() < kStampLength || !allDigits(middle.substr(0, kStampLength))) return false;
  out.stamp = std::string(middle.substr(0, kStampLength));
  out.ordinal = 0;
  std::string_view rest = middle.substr(kStampLength);
  if (rest.empty()) return true;
  // At most a dash and five digits are accepted, so the number always fits an int: "-12" gives 12,
  // while a bare "-" is refused.
  if (rest[0] != '-' || !allDigits(rest.substr(1)) || rest.size() > 6) return false;
  std::from_chars(rest.data() + 1, rest.data() + rest.size(), out.ordinal);
  return true;
}

// Numbers months consecutively so that they can be subtracted across years: 202403 gives 24290 and
// 202501 gives 24300, ten months apart. The stamp must have at least six characters.
int monthIndex(std::string_view stamp) {
  int year = 0, month = 0;
  std::from_chars(stamp.data(), stamp.data() + 4, year);
  std::from_chars(stamp.data() + 4, stamp.data() + 6, month);
  return year * 12 + (month - 1);
}

std::mutex probeMutex;
std::function<std::uintmax_t(const std::filesystem::path&)> probe;

}  // namespace

std::vector<BackupFile> ListBackups(const std::filesystem::path& folder, std::string_view extension) {
  std::vector<BackupFile> found;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    BackupFile file;
    if (!parseName(TextOf(it->path().filename()), extension, file)) continue;
    file.path = it->path();
    found.push_back(std::move(file));
  }
  // The ordinal is compared as a number, so "-10" comes after "-9", which plain name order would
  // reverse.
  std::sort(found.begin(), found.end(), [](const BackupFile& a, const BackupFile& b) {
    return std::tie(a.stamp, a.ordinal) < std::tie(b.stamp, b.ordinal);
  });
  return found;
}

std::vector<bool> KeptBackups(const std::vector<BackupFile>& backups, std::string_view nowStamp) {
  std::vector<bool> kept(backups.size(), false);
  const std::size_t count = backups.size();
  // The comparison keeps the unsigned subtraction from wrapping when there are few backups. With
  // 13 backups, indexes 3 to 12 are marked.
  for (std::size_t i = count > kKeepNewest ? count - kKeepNewest : 0; i < count; ++i) kept[i] = true;
  // Walking oldest first, the last one seen of each month and year is its newest.
  std::map<int, std::size_t> newestOfMonth;
  std::map<std::string, std::size_t> newestOfYear;
  for (std::size_t i = 0; i < count; ++i) {
    newestOfMonth[monthIndex(backups[i].stamp)] = i;
    newestOfYear[backups[i].stamp.substr(0, 4)] = i;
  }
  const int now = monthIndex(nowStamp);
  for (const auto& [month, index] : newestOfMonth) {
    // Months after the current one give a negative difference and are not kept by this rule. Seen
    // from March 2025, April 2024 is 11 months back and kept, March 2024 is 12 and not.
    if (now - month >= 0 && now - month < kKeepMonths) kept[index] = true;
  }
  for (const auto& [year, index] : newestOfYear) kept[index] = true;
  return kept;
}

std::filesystem::path NewBackupPath(const std::filesystem::path& folder, const std::string& stamp,
                                    std::string_view extension) {
  std::error_code ec;
  std::filesystem::path path = folder / (std::string(kPrefix) + stamp + std::string(extension));
  for (int n = 1; std::filesystem::exists(path, ec); ++n) {
    path = folder / (std::string(kPrefix) + stamp + "-" + std::to_string(n) + std::string(extension));
  }
  return path;
}

std::uintmax_t FreeSpace(const std::filesystem::path& path) {
  {
    // The lock is held while the probe runs, so a probe must not call FreeSpace or
    // SetFreeSpaceProbe itself.
    std::lock_guard lock(probeMutex);
    if (probe) return probe(path);
  }
  std::error_code ec;
  const std::filesystem::space_info space = std::filesystem::space(path, ec);
  return ec ? 0 : space.available;
}

void SetFreeSpaceProbe(std::function<std::uintmax_t(const std::filesystem::path&)> replacement) {
  std::lock_guard lock(probeMutex);
  probe = std::move(replacement);
}

}  // namespace quorvex::fs
