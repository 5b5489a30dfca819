#pragma once
// Validation of KSeF documents against the official FA(3) schema with libxml2 (xmllint), offline
// through the schema folder's catalog. The schema is not part of the repository: where it is absent,
// the tests that need it skip themselves.

#include <filesystem>
#include <string>

namespace quorvex::testing {

// The folder holding "schemat_FA(3)_v1-0E.xsd" and "catalog.xml": $QUORVEX_KSEF_SCHEMA_DIR, else
// "shared/ksef" beside the repository (or beside the folder of its worktree). Empty when none.
std::filesystem::path KsefSchemaDir();

struct SchemaVerdict {
  bool valid = false;
  std::string output;  // xmllint's messages
};

// Validates the document against the schema in `schemaDir`.
SchemaVerdict ValidateKsef(const std::filesystem::path& schemaDir, const std::string& xml);

}  // namespace quorvex::testing

// Skips the running test when the schema folder is absent; otherwise defines `schemaDir`.
#define QUORVEX_REQUIRE_KSEF_SCHEMA(schemaDir)                                           \
  const std::filesystem::path schemaDir = ::quorvex::testing::KsefSchemaDir();           \
  if (schemaDir.empty()) GTEST_SKIP() << "the FA(3) schema folder (shared/ksef) is absent"
