#pragma once
// The program-wide database handle: opened once at start-up, schema and seed row created when the
// file is new, never closed.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/storage/database.h"
#include "platform/storage/schema.h"

namespace quorvex::initializers {

using SeedAction = std::function<void(storage::Database&)>;

// The handle opened by ConnectToDB. Throws std::logic_error before it.
storage::Database& DB();
// Replaces the program-wide handle (tests and tools).
void SetDB(std::shared_ptr<storage::Database> db);

// Opens the database file at path as the program-wide handle (busy timeout 5 s, default journal mode,
// foreign keys not enforced). When the file did not exist, logs "Database file does not exist" and
// "Performing migrate" and runs migrate; an existing file is upgraded (see upgrade). Throws
// std::runtime_error("failed to connect database") when the file cannot be opened or created; the caller ends
// the start-up.
void ConnectToDB(const std::string& path, const std::vector<storage::TableSchema>& records,
                 const SeedAction& seed = {});

// Brings a database file made by an earlier version up to the records' description (missing tables
// created, missing columns added after the existing ones, all in one transaction) and logs each change.
// Runs after the per-start backup. Throws std::runtime_error("failed to upgrade database") when the
// file cannot be upgraded; nothing has changed then.
void upgrade(const std::vector<storage::TableSchema>& records);

// Drops the records' tables if present, creates them (a failure is printed on standard output and
// start-up goes on), runs the seed action, with the log lines "Database does not exists. Init
// database.." and "Database init success.".
void migrate(const std::vector<storage::TableSchema>& records, const SeedAction& seed);

}  // namespace quorvex::initializers
