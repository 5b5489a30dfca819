#include "controllers/Frontend.h"

#include "app/App.h"
#include "utils/log.h"
#include "utils/text/whole_number.h"

namespace quorvex::controllers {

namespace {

// The id segment as a whole decimal number (optional sign and digits); 0 when absent or not one. A
// number is printed on a line of its own, as the shared id parser does; a segment that is not one
// prints nothing (as "healthchecker" in /api/healthchecker, which this route passes on).
std::int64_t pageId(std::string_view text) {
  const auto id = utils::ParseWholeNumber(text);
  if (!id) return 0;
  Printf("{}\n", *id);
  return *id;
}

}  // namespace

std::string PageTemplate(const std::vector<std::string>& validPages, std::string_view page,
                         std::string_view idText, std::int64_t id) {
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
    // A page that has no list (settings, correction) or no view is no page: passed on, to the 404.
    const auto engine = app::ViewEngine();
    if (name.empty() || (engine && !engine->Has(name))) {
      ctx.Next();
      return;
    }
    app::App view = app::New(ctx, opts.AppConfig);
    view.SetId(id);
    view.Render(ctx, name);
  };
}

}  // namespace quorvex::controllers
