#include "apps/quorvex/routes.h"

#include <nlohmann/json.hpp>

namespace quorvex::app {

void SetupRoutes(http::Server& server, const AppConfig& /*config*/) {
  auto& r = server.Routes();
  r.Get("/api/healthchecker", [](http::Context& ctx) {
    ctx.Status(200).SendJSON(nlohmann::json{{"status", "success"}, {"message", "Welcome"}}.dump());
  });
}

}  // namespace quorvex::app
