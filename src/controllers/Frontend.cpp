#include "controllers/Frontend.h"

#include <charconv>

#include "app/App.h"
#include "utils/log.h"

namespace quorvex::controllers {

namespace {

// The id segment as a whole decimal number (optional sign and digits); 0 when absent or not one.
std::int64_t pageId(std::string_view text) {
  if (text.empty()) return 0;
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty()) return 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  std::int64_t id = 0;
  if (text.front() == '+') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  Printf("{}\n", id);
  return id;
}

}  // namespace

std::string PageTemplate(const std::vector<std::string>& validPages, std::string_view page, std::string_view idText,
                         std::int64_t id) {
  // A whole entry of the list must match: ",customer,invoice," holds ",invoice," but not ",invoic,".
  std::string joined = ",";
  for (const auto& p : validPages) joined += p + ",";
  bool found = joined.find("," + std::string(page) + ",") != std::string::npos;
  if (!found) return page.empty() ? "index" : "";
  if (id != 0 || idText == "new") return std::string(page);
  return std::string(page) + "s";
}

http::Handler IndexGenericRouter(IndexGenericRouterOpts opts) {
  return [opts](http::Context& ctx) {
    std::int64_t id = pageId(ctx.Param("id"));
    std::string page(ctx.Param("page"));
    std::string name = PageTemplate(opts.ValidPages, page, ctx.Param("id"), id);
    if (name.empty()) {
      ctx.Next();
      return;
    }
    app::App view = app::New(ctx, opts.AppConfig);
    view.SetId(id);
    view.Render(ctx, name);
  };
}

}  // namespace quorvex::controllers
