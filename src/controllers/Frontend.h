#pragma once
// The page route handler: turns /:page?/:id? into a template and an App, and renders the page.

#include <string>
#include <vector>

#include "app/config.h"
#include "platform/http/context.h"

namespace quorvex::controllers {

struct IndexGenericRouterOpts {
  std::vector<std::string> ValidPages;  // the page names served: "customer", "invoice", ...
  const app::AppConfig& AppConfig;
};

// The template a page path names, or "" when the page is not served here (the request is passed on).
// "/" → "index"; a valid page with a non-zero id, or the id "new" → the page itself; otherwise → the
// page name with "s" (the list).
std::string PageTemplate(const std::vector<std::string>& validPages, std::string_view page,
                         std::string_view idText, std::int64_t id);

// The handler for the route "/:page?/:id?"; a template that the views do not have is passed on too.
http::Handler IndexGenericRouter(IndexGenericRouterOpts opts);

}  // namespace quorvex::controllers
