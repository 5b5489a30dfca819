#pragma once
// The template engine of the pages: HTML with a small Jinja-like notation, compiled once and then
// rendered concurrently.
//
//   {{ expr }}                         print a value, escaped for where it stands (see Escape.h)
//   {# comment #}                      not written out
//   {% if e %} {% elif e %} {% else %} {% endif %}
//   {% for x in e %} {% for k, v in e %} {% else %} {% endfor %}   loop.index, loop.first, ...
//   {% set name = e %}
//   {% include "file" %}               another template, with the current variables
//   {% include_raw "file.js" %}        a file's text as it stands (e.g. into an inline script)
//   {% import "file" %}                the macros of another template
//   {% macro name(a, b="x") %} ... {% endmacro %}, called as {{ name(1, b="y") }}
//   {% raw %} ... {% endraw %}          text written as it stands
// "{%-", "-%}", "{{-", "-}}" remove the white space before or after the tag. Paths are relative to the
// including file ("/x" starts at the views folder); the template extension may be left out.
// Expressions: literals ("x", 'x', 12, 1.5, true, false, null, [..], {"k": v}), names, a.b, a[b],
// calls, not, and, or, ==, !=, <, <=, >, >=, in, +, -, ~ (join as text), parentheses.
// Built-in functions: embed() (the page inside a layout), len, eq, ne, lt, le, gt, ge, not, and, or.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/templates/Template.h"
#include "utils/fs/fs.h"

namespace quorvex::templates {

class TemplateSet;

class Engine {
 public:
  // An engine over source files keyed by their path under the views folder ("layouts/main.html").
  // Files ending in the extension are templates; the others are reachable through includes only.
  Engine(std::map<std::string, std::string> sources, std::string extension = ".html");
  // An engine over a read-only tree of built-in files.
  explicit Engine(const fs::ReadOnlyTree& tree, std::string extension = ".html");
  ~Engine();

  // Registers a function under a name; register every function before the first Load or Render.
  void AddFunc(std::string name, Function function);

  // Compiles every template once. Throws TemplateError with the file and line of the first fault.
  // Render calls it when nobody has.
  void Load();

  // Renders the template `name` with `data` as its root value; with a layout, renders the layout
  // with the same data, where embed() writes the page. Throws TemplateError: "render: template %s
  // does not exist", "render: layout %s does not exist", or the message of a failing function.
  std::string Render(std::string_view name, const json& data, std::string_view layout = {});

  // Whether a template of that name exists (after loading).
  bool Has(std::string_view name);

 private:
  std::shared_ptr<const TemplateSet> set();

  std::map<std::string, std::string> sources_;
  std::string extension_;
  std::map<std::string, Function, std::less<>> functions_;
  std::mutex mutex_;
  std::shared_ptr<const TemplateSet> set_;
};

}  // namespace quorvex::templates
