/*
 * Starts the background download of purchase invoices and reports its progress. Both handlers
 * first ask for the running PurchaseSync and answer 503 without one, then work through that shared
 * object; the start returns without waiting for the download to end.
 */
#include "apps/quorvex/controllers/ReceivedSync.h"

#include <nlohmann/json.hpp>

#include "apps/quorvex/ksef/purchase_sync.h"
#include "apps/quorvex/models/customDate.h"
#include "apps/quorvex/models/payments.h"
#include "controllers/envelope.h"
#include "initializers/settings.h"

namespace quorvex::program {

namespace {

using nlohmann::json;
using validation::ErrorResponse;

std::string setting(const char* field, const char* otherwise) {
  const auto settings = initializers::CurrentSettings();
  auto it = settings->find(field);
  return it != settings->end() && it->is_string() ? it->get<std::string>() : std::string(otherwise);
}

// True means that the 503 has been sent and the caller must return without using "sync".
bool unavailable(http::Context& ctx, ksef::PurchaseSync* sync) {
  if (sync) return false;
  ctx.Status(503).SendJSON(json{{"message", "pobieranie z KSeF nie działa w tym trybie programu"}}.dump());
  return true;
}

}  // namespace

void ReceivedSyncStart(http::Context& ctx) {
  ksef::PurchaseSync* sync = ksef::RunningPurchaseSync();
  if (unavailable(ctx, sync)) return;
  const json body = json::parse(ctx.Req().body.empty() ? "{}" : ctx.Req().body, nullptr, false);
  std::string since;
  // Null, "" and a missing key all leave "since" empty. A value of another type, such as 5, enters
  // the block and is refused there.
  if (body.is_object() && body.contains("since") && !body["since"].is_null() && body["since"] != "") {
    try {
      if (!body["since"].is_string()) throw std::runtime_error("not a text");
      const models::CustomDate day = models::CustomDate::Parse(body["since"].get<std::string>());
      // Comparing the texts orders the days correctly, because YYYY-MM-DD runs from the year down
      // to the day. Today itself is accepted.
      if (day.Text() > models::Today().Text()) throw std::runtime_error("in the future");
      // The day is taken from its midnight in UTC: "2024-05-03" becomes
      // "2024-05-03T00:00:00.000000+00:00".
      since = day.Text() + "T00:00:00.000000+00:00";
    } catch (const std::exception&) {
      controllers::SendValidationReport(ctx, {ErrorResponse{"since", "date", "YYYY-MM-DD"}});
      return;
    }
  }
  try {
    const bool started = sync->Request(
        {setting("KsefEnvironment", "test"), setting("Nip", ""), setting("KsefAuth", "token")}, since);
    // A refused start still carries the progress, so the client can follow the download already
    // running.
    if (!started) {
      ctx.Status(409).SendJSON(
          json{{"message", "pobieranie z KSeF już trwa"}, {"data", ksef::SyncProgressJson(sync->Progress())}}
              .dump());
      return;
    }
  } catch (const ksef::ReceivedRefused& refused) {
    ctx.Status(400).SendJSON(json{{"message", refused.what()}}.dump());
    return;
  }
  ctx.Status(202).SendJSON(json{{"data", ksef::SyncProgressJson(sync->Progress())}}.dump());
}

void ReceivedSyncState(http::Context& ctx) {
  ksef::PurchaseSync* sync = ksef::RunningPurchaseSync();
  if (unavailable(ctx, sync)) return;
  ctx.Status(200).SendJSON(json{{"data", ksef::SyncProgressJson(sync->Progress())}}.dump());
}

}  // namespace quorvex::program
