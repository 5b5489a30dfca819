/*
 * Puts an invoice in line for KSeF, as a normal or an offline document, and hands out the UPO once
 * there is one. Both sending handlers end in one helper, which turns the outcome of
 * ksef::QueueForSending into an HTTP status, so they differ only in the mode they pass. The
 * offline handler settles its mode from the body before the helper looks at the id, so a bad mode
 * is answered ahead of a missing invoice. The download reads the UPO first and loads the invoice
 * only to name the file.
 */
#include "apps/quorvex/controllers/InvoiceKsefSend.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "apps/quorvex/config.h"
#include "apps/quorvex/ksef/connection.h"
#include "apps/quorvex/ksef/export.h"
#include "apps/quorvex/ksef/file_name.h"
#include "apps/quorvex/ksef/sending.h"
#include "controllers/envelope.h"
#include "initializers/database.h"
#include "initializers/settings.h"
#include "platform/storage/query.h"

namespace quorvex::program {

namespace {

// The whole text must be digits that fit 64 bits. from_chars stops at the first other character,
// so "12x" leaves the end pointer short of the text's end and gives nothing, as do "-5" and an
// overflowing number. "0" passes and is left to the lookup.
std::optional<uint64_t> pathId(std::string_view text) {
  uint64_t id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

void queue(http::Context& ctx, models::OfflineMode mode) {
  const std::optional<uint64_t> id = pathId(ctx.Param("id"));
  const auto settings = initializers::CurrentSettings();
  try {
    // A malformed id is thrown as a missing record, so it gets the same 404 as an id that no
    // invoice has.
    if (!id) throw storage::RecordNotFound();
    models::Invoice invoice =
        ksef::QueueForSending(initializers::DB(), *id, mode, ksef::CurrentDocumentOptions(),
                              settings->value("KsefEnvironment", std::string("test")));
    // The answer is built from the invoice that QueueForSending returned, so "ksef_state" and
    // "data" describe the same record.
    nlohmann::json data = invoice;
    ctx.Status(202).SendJSON(
        nlohmann::json{{"ksef_state", models::KsefStateText(invoice.KsefState)}, {"data", data}}.dump());
  } catch (const storage::RecordNotFound&) {
    controllers::SendPlainNotFound(ctx, controllers::kRecordNotFound);
  } catch (const ksef::AlreadySubmitted& e) {
    ctx.Status(409).SendJSON(nlohmann::json{{"message", e.what()}}.dump());
  } catch (const ksef::BadEndpoint& e) {
    ctx.Status(400).SendJSON(nlohmann::json{{"message", e.what()}}.dump());
  } catch (const ksef::KsefRefused& refused) {
    // Each problem becomes one entry, so the caller sees all the reasons of the refusal at once.
    nlohmann::json errors = nlohmann::json::array();
    for (const ksef::KsefProblem& p : refused.Problems()) {
      errors.push_back({{"field", p.Field}, {"validation", p.Validation}, {"value", p.Value}});
    }
    ctx.Status(400).SendJSON(nlohmann::json{{"message", refused.what()}, {"errors", errors}}.dump());
  }
}

}  // namespace

void InvoiceKsefSend(http::Context& ctx) { queue(ctx, models::OfflineMode::None); }

void InvoiceKsefOffline(http::Context& ctx) {
  // With exceptions off, a body that is not JSON gives a discarded value. That is not an object,
  // so it counts as no mode given and the default applies.
  const nlohmann::json body = nlohmann::json::parse(ctx.Req().body, nullptr, false);
  const nlohmann::json* given = body.is_object() && body.contains("mode") ? &body["mode"] : nullptr;
  std::optional<models::OfflineMode> mode = models::OfflineMode::Offline24;
  // An explicit null keeps the default too. A value that is not a string, such as 24, empties the
  // optional and is refused below.
  if (given && !given->is_null()) {
    mode = given->is_string() ? models::ParseOfflineMode(given->get<std::string>()) : std::nullopt;
  }
  // None is the mode of a normal sending, so it is refused here even if the text parses to it.
  if (!mode || *mode == models::OfflineMode::None) {
    controllers::SendValidationReport(
        ctx, {validation::ErrorResponse{"Invoice.KsefOfflineMode", "oneof", "offline24 offline emergency"}});
    return;
  }
  queue(ctx, *mode);
}

void InvoiceKsefUpo(http::Context& ctx) {
  const std::optional<uint64_t> id = pathId(ctx.Param("id"));
  // An id that cannot be read and an invoice without a UPO both end as an empty text, hence one
  // 404 for both.
  const std::string upo = id ? ksef::UpoOf(initializers::DB(), *id) : std::string();
  if (upo.empty()) {
    controllers::SendPlainNotFound(ctx, controllers::kRecordNotFound);
    return;
  }
  models::Invoice invoice;
  try {
    invoice = storage::FindByID<models::Invoice>(initializers::DB(), *id);
  } catch (const storage::RecordNotFound&) {
    controllers::SendPlainNotFound(ctx, controllers::kRecordNotFound);
    return;
  }
  // Saved as "<KSeF number>-UPO.xml" ("<invoice number>-UPO.xml" when the number is not kept).
  ctx.Set("Content-Disposition",
          ksef::AttachmentDisposition(ksef::InvoiceFileName(
              invoice.KsefNumber.empty() ? invoice.InvoiceNumber : invoice.KsefNumber, "UPO", ".xml")));
  ctx.Status(200).Send(upo, "application/xml; charset=utf-8");
}

}  // namespace quorvex::program
