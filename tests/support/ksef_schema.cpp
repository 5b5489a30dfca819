/*
 * Checks an XML text against the schema in the source tree by running xmllint through a shell.
 * ValidateKsef first has KsefSchemaDir confirm that the schema and catalog are there, then writes
 * the text to a temporary file and returns the command's output with a verdict taken from its exit
 * status.
 */
#include "support/ksef_schema.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "support/test_server.h"

namespace quorvex::testing {

namespace {

namespace stdfs = std::filesystem;

constexpr const char* kSchemaFile = "schemat_FA(3)_v1-0E.xsd";

bool holdsSchema(const stdfs::path& dir) {
  std::error_code ec;
  return stdfs::is_regular_file(dir / kSchemaFile, ec) && stdfs::is_regular_file(dir / "catalog.xml", ec);
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single-quoted shell string cannot hold a quote, so it is closed, escaped and reopened:
      // it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

}  // namespace

stdfs::path KsefSchemaDir() {
  const stdfs::path dir = stdfs::path(QUORVEX_SOURCE_DIR) / "resources" / "ksef" / "schema";
  if (!holdsSchema(dir)) throw std::runtime_error("the FA(3) schema is missing from " + dir.string());
  return dir;
}

SchemaVerdict ValidateKsef(const std::string& xml) {
  const stdfs::path schemaDir = KsefSchemaDir();
  TempDir dir;
  const stdfs::path document = dir.Path() / "invoice.xml";
  // The unnamed stream closes at this semicolon, so the file is complete before xmllint reads it.
  std::ofstream(document, std::ios::binary) << xml;
  const std::string command = "XML_CATALOG_FILES=" + quoted((schemaDir / "catalog.xml").string()) +
                              " xmllint --nonet --noout --schema " +
                              quoted((schemaDir / kSchemaFile).string()) + " " + quoted(document.string()) +
                              " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run xmllint");
  SchemaVerdict verdict;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) verdict.output.append(buffer.data(), n);
  int status = pclose(pipe);
  // A shell that finds no xmllint exits with 127, which counts as invalid.
  verdict.valid = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return verdict;
}

}  // namespace quorvex::testing
