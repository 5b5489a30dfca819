// The template engine: any template text either compiles and renders, or is refused with a
// TemplateError. The input is the page; a small layout and an included part stand beside it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/templates/Engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // longer pages add nothing but time
  std::string page(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> sources{
      {"page.html", page},
      {"layouts/main.html", "<main>{{ embed() }}</main>"},
      {"part.html", "<b>{{ title }}</b>{% macro m(a, b=\"x\") %}{{ a }}{{ b }}{% endmacro %}"},
  };
  quorvex::templates::Engine engine(std::move(sources));
  quorvex::templates::json model = {
      {"title", "<Faktura & \"VAT\">"},
      {"items", {{{"name", "a"}, {"qty", 2}}, {{"name", "b"}, {"qty", 1.5}}}},
      {"flag", true},
      {"map", {{"k", "v"}}},
  };
  try {
    engine.Load();
    (void)engine.Render("page", model);
    (void)engine.Render("page", model, "layouts/main");
  } catch (const quorvex::templates::TemplateError&) {
  }
  return 0;
}
