#pragma once
// An independent check of KSeF documents: xmllint (libxml2's command-line tool) against the FA(3)
// schema set kept in the repository (resources/ksef/schema), offline through its catalog. The tests
// use it beside the program's own in-process check, so that a fault of that check cannot hide one of
// the document.

#include <filesystem>
#include <string>

namespace quorvex::testing {

// resources/ksef/schema of the source tree; throws std::runtime_error when it does not hold the schema.
std::filesystem::path KsefSchemaDir();

struct SchemaVerdict {
  bool valid = false;
  std::string output;  // xmllint's messages
};

// Validates the document against the repository's FA(3) schema with xmllint.
SchemaVerdict ValidateKsef(const std::string& xml);

}  // namespace quorvex::testing
