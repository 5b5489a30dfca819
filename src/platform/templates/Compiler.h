#pragma once
// Turns the source files of the views folder into compiled templates.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/templates/Template.h"

namespace quorvex::templates {

class TemplateSet {
 public:
  std::map<std::string, std::shared_ptr<const Template>, std::less<>> templates;  // by name
};

// Compiles every source whose path ends in extension. Calls are bound to the functions given (which
// must outlive the set), to macros, or to the built-in functions. Throws TemplateError.
std::shared_ptr<const TemplateSet> CompileAll(const std::map<std::string, std::string>& sources,
                                              std::string_view extension,
                                              const std::map<std::string, Function, std::less<>>& functions);

// The built-in function names the compiler accepts.
bool IsBuiltin(std::string_view name);

}  // namespace quorvex::templates
