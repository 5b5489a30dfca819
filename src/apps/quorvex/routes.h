#pragma once
// The route table of the local server, installed once at start-up in the order it is tried.

#include "apps/quorvex/config.h"
#include "platform/http/server.h"

namespace quorvex::program {

void SetupRoutes(http::Server& server, const app::AppConfig& config);

}  // namespace quorvex::program
