// The backups folder: names, the retention rule, new names within one second, the free-space seam.
#include "utils/fs/backups.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/test_server.h"

namespace quorvex::fs {
namespace {

namespace stdfs = std::filesystem;

std::vector<BackupFile> named(const std::vector<std::string>& stamps) {
  std::vector<BackupFile> files;
  for (const auto& stamp : stamps) files.push_back({stdfs::path("backup-" + stamp + ".db"), stamp, 0});
  return files;
}

std::vector<std::string> keptStamps(const std::vector<BackupFile>& files, std::string_view now) {
  const auto kept = KeptBackups(files, now);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (kept[i]) out.push_back(files[i].stamp);
  }
  return out;
}

TEST(KeptBackups, FifteenStartsOfOneDayKeepTheTenNewest) {
  std::vector<std::string> stamps;
  for (int i = 0; i < 15; ++i) stamps.push_back(fmt::format("202612151000{:02}", i));
  const auto kept = keptStamps(named(stamps), "20261215110000");
  EXPECT_EQ(kept, std::vector<std::string>(stamps.begin() + 5, stamps.end()));
}

TEST(KeptBackups, KeepsNewestOfEachRecentMonthAndOfEachYear) {
  // Two backups on the 1st and the 20th of every month from January 2023 to December 2026.
  std::vector<std::string> stamps;
  for (int year = 2023; year <= 2026; ++year) {
    for (int month = 1; month <= 12; ++month) {
      stamps.push_back(fmt::format("{}{:02}01090000", year, month));
      stamps.push_back(fmt::format("{}{:02}20090000", year, month));
    }
  }
  const auto kept = keptStamps(named(stamps), "20261221090000");
  const std::vector<std::string> expected = {
      "20231220090000",  // newest of 2023
      "20241220090000",  // newest of 2024
      "20251220090000",  // newest of 2025, also newest of December 2025 (outside the 12 months)
      // the newest of each month from January to July 2026
      "20260120090000", "20260220090000", "20260320090000", "20260420090000", "20260520090000",
      "20260620090000", "20260720090000",
      // the 10 newest: August to December 2026, two each
      "20260801090000", "20260820090000", "20260901090000", "20260920090000", "20261001090000",
      "20261020090000", "20261101090000", "20261120090000", "20261201090000", "20261220090000"};
  EXPECT_EQ(kept, expected);
}

TEST(KeptBackups, MonthsBeforeTheLastTwelveKeepOnlyTheirYearsNewest) {
  const auto kept =
      keptStamps(named({"20251101000000", "20251115000000", "20251201000000"}), "20261201000000");
  // All three are among the ten newest.
  EXPECT_EQ(kept.size(), 3u);
  std::vector<std::string> many;
  for (int i = 0; i < 12; ++i) many.push_back(fmt::format("202612{:02}000000", i + 1));
  auto files = named({"20251101000000", "20251115000000"});
  for (auto& f : named(many)) files.push_back(f);
  const auto keptMany = keptStamps(files, "20261231000000");
  // November 2025 is the 14th month back: only the newest of 2025 stays, and the ten newest of 2026.
  EXPECT_EQ(keptMany.front(), "20251115000000");
  EXPECT_EQ(keptMany.size(), 11u);
}

TEST(ListBackups, ReadsOnlyBackupNamesOldestFirst) {
  testing::TempDir dir;
  for (const char* name :
       {"backup-20261215100000.db", "backup-20261215100000-1.db", "backup-20261214090000.db",
        ".backup-20261215110000.db.partial", "backup-2026121510.db", "notes.txt",
        "backup-20261215120000.db-journal", "backup-20261215100000-x.db"}) {
    std::ofstream(dir.Path() / name) << "x";
  }
  std::vector<std::string> names;
  for (const auto& file : ListBackups(dir.Path(), ".db")) names.push_back(file.path.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"backup-20261214090000.db", "backup-20261215100000.db",
                                             "backup-20261215100000-1.db"}));
}

TEST(NewBackupPath, CountsBackupsMadeWithinOneSecond) {
  testing::TempDir dir;
  const auto first = NewBackupPath(dir.Path(), "20261215100000", ".db");
  EXPECT_EQ(first.filename(), "backup-20261215100000.db");
  std::ofstream(first) << "x";
  const auto second = NewBackupPath(dir.Path(), "20261215100000", ".db");
  EXPECT_EQ(second.filename(), "backup-20261215100000-1.db");
  std::ofstream(second) << "x";
  EXPECT_EQ(NewBackupPath(dir.Path(), "20261215100000", ".db").filename(), "backup-20261215100000-2.db");
}

TEST(FreeSpace, MeasuresTheDiskUnlessAProbeIsSet) {
  testing::TempDir dir;
  EXPECT_GT(FreeSpace(dir.Path()), 0u);
  SetFreeSpaceProbe([](const stdfs::path&) { return std::uintmax_t{1234}; });
  EXPECT_EQ(FreeSpace(dir.Path()), 1234u);
  SetFreeSpaceProbe({});
  EXPECT_NE(FreeSpace(dir.Path()), 1234u);
}

}  // namespace
}  // namespace quorvex::fs
