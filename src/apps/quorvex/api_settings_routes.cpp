/*
 * Serves the settings record over two routes: one reads it, the other saves it through two nested
 * wrappers around the generic post handler.
 */
#include "apps/quorvex/api_routes.h"
#include "apps/quorvex/controllers/MailSettings.h"
#include "apps/quorvex/controllers/SettingsSave.h"
#include "apps/quorvex/models/settings.h"
#include "controllers/generic.h"
#include "initializers/settings.h"

namespace quorvex::program {

// The context goes unused: the settings are loaded again whole, whatever the request changed.
void SettingsReloadHook(http::Context&) { initializers::LoadSettings<models::Settings>(); }

void SettingsRoutes(http::Group group) {
  using models::Settings;
  group.Get("/1", controllers::SettingsGet<Settings>);
  group.Post("/:id?", MailSettingsSave(SettingsSave(controllers::GenerPost<Settings>(
                          {{"HookAfterUpdate", http::Handler(SettingsReloadHook)}}))));
}

}  // namespace quorvex::program
