// Inputs that the fuzz targets once brought down, kept so that the normal tests guard them.
#include <gtest/gtest.h>

#include "platform/templates/Engine.h"

namespace quorvex::templates {
namespace {

std::string compileError(const std::string& page) {
  Engine engine(std::map<std::string, std::string>{{"page.html", page}});
  try {
    engine.Load();
  } catch (const TemplateError& e) {
    return e.what();
  }
  return "no error";
}

// A number literal too large for its type threw std::out_of_range out of the engine instead of the
// engine's own error (found by fuzz_template).
TEST(FuzzRegressions, TemplateNumberTooLargeIsATemplateError) {
  EXPECT_EQ(compileError("{% set t = \"a\" 444444444444444444444444444~ 1 + %}{{ t }}"),
            "template page.html:1: number 444444444444444444444444444 is too large");
  EXPECT_EQ(compileError("{{ 99999999999999999999 }}"),
            "template page.html:1: number 99999999999999999999 is too large");
  EXPECT_EQ(compileError("{{ 1" + std::string(400, '0') + ".5 }}"),
            "template page.html:1: number 1" + std::string(400, '0') + ".5 is too large");
  EXPECT_EQ(compileError("{{ 9223372036854775807 }}"), "no error");
}

}  // namespace
}  // namespace quorvex::templates
