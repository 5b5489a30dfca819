/*
 * Looks up a taxpayer by NIP for a given day, today if none is given. Both inputs are checked
 * before the register is asked, and its failures are turned into translated messages.
 */
#include "apps/quorvex/controllers/NipLookup.h"

#include "apps/quorvex/models/payments.h"
#include "apps/quorvex/models/profile.h"
#include "apps/quorvex/whitelist/whitelist.h"
#include "controllers/envelope.h"
#include "i18n/i18n.h"
#include "initializers/settings.h"
#include "utils/log.h"

namespace quorvex::program {

namespace {

// The Polish text is itself the translation key, and "pl" is used when the settings name no
// language.
void sendMessage(http::Context& ctx, int status, const char* key) {
  const auto settings = initializers::CurrentSettings();
  const std::string text = i18n::Translate(settings->value("Language", std::string("pl")), key);
  ctx.Status(status).SendJSON(nlohmann::json{{"message", text}}.dump());
}

}  // namespace

void NipLookup(http::Context& ctx) {
  const auto nip = models::CheckedNip(ctx.Param("nip"));
  if (!nip) {
    controllers::SendValidationReport(ctx, {{"Lookup.Nip", "nip", ""}});
    return;
  }
  models::CustomDate date = models::Today();
  // An absent and an empty "date" are the same here, and both keep today's date.
  if (const std::string text = ctx.Query("date"); !text.empty()) {
    try {
      date = models::CustomDate::Parse(text);
    } catch (const std::exception&) {
      controllers::SendValidationReport(ctx, {{"Lookup.Date", "date", "YYYY-MM-DD"}});
      return;
    }
  }
  try {
    const whitelist::Subject s = whitelist::LookUp(*nip, date);
    ctx.Status(200).SendJSON(nlohmann::json{
        {"name", s.name},
        {"address_1", s.address1},
        {"postcode", s.postcode},
        {"town", s.town},
        {"vat_status", s.vatStatus},
        {"accounts", s.accounts}}.dump());
  } catch (const whitelist::NipNotFound&) {
    sendMessage(ctx, 404, "Nie znaleziono tego NIP na białej liście VAT");
  } catch (const whitelist::RegisterUnavailable& e) {
    // The register's own error text goes only to the log; the client gets the fixed message.
    LogLine(std::string("white list: ") + e.what());
    sendMessage(ctx, 502, "Biała lista VAT jest teraz niedostępna");
  }
}

}  // namespace quorvex::program
