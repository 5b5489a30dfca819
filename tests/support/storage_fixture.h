#pragma once
// A fresh database file with the program's schema in a temporary folder, for storage tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/storage/database.h"
#include "platform/storage/schema.h"
#include "support/test_server.h"

namespace quorvex::testing {

// The schema of the five records in creation order.
std::vector<storage::TableSchema> ProgramSchema();

class StorageTest : public ::testing::Test {
 protected:
  StorageTest();
  std::string DbPath() const { return (dir_.Path() / "test.db").string(); }
  // One value of a hand-written query on a separate connection ("" for NULL).
  std::string Scalar(const std::string& sql);
  // typeof() of a stored value.
  std::string TypeOf(const std::string& table, const std::string& column, uint64_t id);

  TempDir dir_;
  std::unique_ptr<storage::Database> db_;
};

}  // namespace quorvex::testing
