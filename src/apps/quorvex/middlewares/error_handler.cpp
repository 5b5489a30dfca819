#include "apps/quorvex/middlewares/error_handler.h"

#include <nlohmann/json.hpp>

#include "controllers/envelope.h"
#include "platform/http/binding.h"
#include "utils/log.h"

namespace quorvex::app {

namespace {

// Clears what earlier steps put on the answer (cache key, tag, encoding) before the failure's answer.
http::Response& freshAnswer(http::Context& ctx) {
  auto& res = ctx.Res();
  res.cacheKey.clear();
  res.entityTag.clear();
  res.headers.Remove("Content-Encoding");
  res.headers.Remove("ETag");
  return res;
}

}  // namespace

void ErrorsHandler(http::Context& ctx, std::exception_ptr error) {
  int status = 500;
  std::string message = "Internal Server Error";
  try {
    std::rethrow_exception(error);
  } catch (const http::HttpError& e) {
    status = e.Status();
    message = e.what();
  } catch (const http::BindError& e) {
    freshAnswer(ctx);
    controllers::SendBindFailure(ctx, e.Field(), e.Reason(), e.what());
    return;
  } catch (const std::exception& e) {
    freshAnswer(ctx);
    if (controllers::SendUnavailable(ctx, e)) return;
    Logf("error:  {}", e.what());
  } catch (...) {
    LogLine("error:  unknown failure");
  }
  auto& res = freshAnswer(ctx);
  res.status = status;
  ctx.SendJSON(nlohmann::json{{"error", {{"message", message}}}}.dump());
}

}  // namespace quorvex::app
