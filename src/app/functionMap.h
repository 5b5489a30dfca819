#pragma once
// The functions the page templates may call, registered on the template engine at start-up.

#include <string>

#include "platform/templates/Engine.h"
#include "utils/fs/fs.h"

namespace quorvex::app {

// Registers "asset", "T", "D", "i", "FileExists", "Printf", "html", "include", "Debug", "since",
// "formatTimestamp", "cmp", "deref", "Error" and "greet" on the engine. "include" reads its Markdown
// file from views (or, without a tree, from the disk at viewsPath followed by the name).
void AddFunctions(templates::Engine& engine, const fs::ReadOnlyTree* views, std::string viewsPath);

// The function table itself, for callers that want one function without an engine.
templates::Function LookupFunction(const std::string& name, const fs::ReadOnlyTree* views = nullptr,
                                   std::string viewsPath = "views/");

// printf-style formatting of template values: %v %s %d %f %e %g %x %X %o %c %q %t %%, with flags,
// width and precision ("%05.2f"). A verb without a value gives "%!d(MISSING)".
std::string FormatValues(const std::string& format, const std::vector<templates::Value>& values);

}  // namespace quorvex::app
