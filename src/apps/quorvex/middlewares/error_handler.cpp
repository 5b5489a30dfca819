/*
 * Turns an exception caught elsewhere into an HTTP answer. ErrorsHandler() rethrows it to sort it
 * by type; most branches only choose a status with a message or a ready body, and the shared end
 * sends them. Bind failures and an unavailable database are answered by their own helpers and
 * return early.
 */
#include "apps/quorvex/middlewares/error_handler.h"

#include <nlohmann/json.hpp>

#include "apps/quorvex/models/issuing.h"
#include "apps/quorvex/models/proforma.h"
#include "controllers/envelope.h"
#include "i18n/i18n.h"
#include "initializers/settings.h"
#include "platform/http/binding.h"
#include "platform/validation/report.h"
#include "utils/log.h"

namespace quorvex::program {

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
  nlohmann::json body;
  try {
    // Rethrown so that the catch clauses can tell the types apart. The first match wins, so the
    // specific types must stay above std::exception.
    std::rethrow_exception(error);
  } catch (const controllers::InvalidRequest& e) {
    status = 400;
    body = controllers::ValidationReportBody(e.Report());
  } catch (const validation::Refused& e) {
    status = 400;
    body = controllers::ValidationReportBody(e.Report());
  } catch (const models::InvoiceIssued& e) {
    status = 409;
    const auto settings = initializers::CurrentSettings();
    // The exception's text serves as the translation key; Polish applies when no language is set.
    message = i18n::Translate(settings->value("Language", std::string("pl")), e.what());
  } catch (const models::ProformaRefused& e) {
    status = e.conflict ? 409 : 400;
    body = nlohmann::json{{"message", e.what()}};
  } catch (const http::HttpError& e) {
    status = e.Status();
    message = e.what();
  } catch (const http::BindError& e) {
    freshAnswer(ctx);
    controllers::SendBindFailure(ctx, e.Field(), e.Kind().empty() ? "json" : e.Kind(), e.what());
    return;
  } catch (const nlohmann::json::exception& e) {
    freshAnswer(ctx);
    // Its text may quote the JSON it read (a body, a token): only its kind is logged.
    Logf("error:  JSON failure {}", e.id);
  } catch (const std::exception& e) {
    freshAnswer(ctx);
    // True means the helper has already sent the answer, so nothing more may be written.
    if (controllers::SendUnavailable(ctx, e)) return;
    Logf("error:  {}", e.what());
  } catch (...) {
    LogLine("error:  unknown failure");
  }
  auto& res = freshAnswer(ctx);
  res.status = status;
  // Branches that set no body get the common error shape here; the others keep their own.
  if (body.is_null()) body = nlohmann::json{{"error", {{"message", message}}}};
  ctx.SendJSON(body.dump());
}

}  // namespace quorvex::program
