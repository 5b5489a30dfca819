#pragma once
// The route table of the local server, installed once at start-up in the order it is tried.

#include "apps/quorvex/config.h"
#include "platform/http/server.h"

namespace quorvex::app {

void SetupRoutes(http::Server& server, const AppConfig& config);

}  // namespace quorvex::app
