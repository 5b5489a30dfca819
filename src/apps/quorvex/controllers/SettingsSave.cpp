/*
 * Wraps the settings save to keep the KSeF token out of the record. The token is checked and
 * removed before the save and stored only after a 200; a change of token or sign-in method then
 * wakes the sending queue.
 */
#include "apps/quorvex/controllers/SettingsSave.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "apps/quorvex/ksef/connection.h"
#include "apps/quorvex/ksef/sending_queue.h"
#include "apps/quorvex/models/settings.h"
#include "controllers/envelope.h"
#include "initializers/database.h"
#include "platform/storage/query.h"

namespace quorvex::program {

http::Handler SettingsSave(http::Handler save) {
  return [save = std::move(save)](http::Context& ctx) {
    std::optional<std::string> token;
    nlohmann::json body = nlohmann::json::parse(ctx.Req().body, nullptr, false);
    if (!body.is_discarded() && body.is_object() && body.contains("ksef_token")) {
      const nlohmann::json& value = body["ksef_token"];
      std::string problem = value.is_string() ? ksef::TokenProblem(value.get<std::string>())
                                              : std::string("token KSeF musi być tekstem");
      if (!problem.empty()) {
        controllers::SendValidationReport(
            ctx, {validation::ErrorResponse{"Settings.KsefToken", "ksef_token", problem}});
        return;
      }
      // "value" refers into "body", so the token must be copied before the erase on the next line.
      token = value.get<std::string>();
      body.erase("ksef_token");
      if (body.empty()) {
        // Only the token: nothing of the settings record changes.
        ksef::SetToken(*token);
        ksef::WakeSendingQueue();
        controllers::SendData(ctx, storage::FindByID<models::Settings>(initializers::DB(), 1));
        return;
      }
      ctx.Req().body = body.dump();
    }
    // Tests only that the key was sent, not that its value differs from the stored one.
    const bool authChosen = !body.is_discarded() && body.is_object() && body.contains("ksef_auth");
    save(ctx);
    const int status = ctx.Res().status == 0 ? 200 : ctx.Res().status;
    if (authChosen && status == 200) {
      ksef::CredentialsChanged();
      ksef::WakeSendingQueue();
    }
    // Without a new token the answer of the wrapped save stands unchanged.
    if (!token || status != 200) return;
    ksef::SetToken(*token);
    ksef::WakeSendingQueue();
    // The answer was written before the token was kept: say so in it.
    nlohmann::json answer = nlohmann::json::parse(std::string(ctx.Res().body.View()), nullptr, false);
    // Only an answer with a "data" object is amended; one of another shape is sent as the save
    // wrote it.
    if (!answer.is_discarded() && answer.is_object() && answer.contains("data") &&
        answer["data"].is_object()) {
      answer["data"]["ksef_token_set"] = ksef::TokenIsSet();
      ctx.Res().body.Set(answer.dump());
    }
  };
}

}  // namespace quorvex::program
