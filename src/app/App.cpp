/*
 * Builds the view model of a page request and turns it into the HTML answer. New collects
 * configuration, settings and query messages into an App; Render passes its Data to the shared
 * engine. The engine and the settings source sit in function statics without a lock, so both must
 * be set before requests are served.
 */
#include "app/App.h"

#include <stdexcept>

#include "i18n/i18n.h"
#include "initializers/backup.h"
#include "initializers/folders.h"
#include "initializers/settings.h"

namespace quorvex::app {

namespace {

std::shared_ptr<templates::Engine>& engineSlot() {
  static std::shared_ptr<templates::Engine> engine;
  return engine;
}

std::function<SettingsSnapshot()>& settingsSource() {
  static std::function<SettingsSnapshot()> source;
  return source;
}

// Never gives null: a source without a snapshot yields the shared empty object, which is why New
// may dereference Settings unchecked.
SettingsSnapshot currentSettings() {
  static const SettingsSnapshot kEmpty = std::make_shared<const nlohmann::json>(nlohmann::json::object());
  SettingsSnapshot settings = settingsSource() ? settingsSource()() : initializers::CurrentSettings();
  return settings ? settings : kEmpty;
}

}  // namespace

void SetViewEngine(std::shared_ptr<templates::Engine> engine) { engineSlot() = std::move(engine); }
std::shared_ptr<templates::Engine> ViewEngine() { return engineSlot(); }
void SetSettingsSource(std::function<SettingsSnapshot()> source) { settingsSource() = std::move(source); }

App New(http::Context& ctx, const AppConfig& config) {
  App app;
  app.Version = config.Version;
  app.AppUrl = ctx.BaseURL();
  app.IsDev = config.IsDev;
  app.Settings = currentSettings();
  app.Constants["ProgramName"] = config.ProgramName;
  app.Path = initializers::AppPath();
  app.Vars["MsgOk"] = ctx.Query("msgok");
  app.Vars["MsgError"] = ctx.Query("msgerror");
  app.Vars["MsgWarning"] = ctx.Query("msgwarning");
  // A backup that could not be made at start is said on every page until the next start.
  if (const std::string warning = initializers::BackupWarning();
      !warning.empty() && app.Vars["MsgWarning"] == "") {
    // Reached only when the query brought no msgwarning text, so a message from the query wins
    // over the backup warning.
    const auto language = app.Settings->find("Language");
    app.Vars["MsgWarning"] = i18n::Translate(
        language != app.Settings->end() && language->is_string() ? language->get<std::string>() : "pl",
        warning);
  }
  app.Translations = config.FrontendTranslations;
  return app;
}

// Anything but an object becomes an empty object, so Vars can still be read by key.
void App::SetVars(http::Context& /*ctx*/, nlohmann::json vars) {
  Vars = vars.is_object() ? std::move(vars) : nlohmann::json::object();
}

void App::String(http::Context& ctx, int status, std::string text) {
  ctx.Status(status).SendString(std::move(text));
}

// The key "Settings" is read by the template functions T and D, so renaming it here breaks
// translation.
nlohmann::json App::Data() const {
  return {{"Version", Version},
          {"Id", Id},
          {"PageTitle", PageTitle},
          {"Vars", Vars},
          {"Constants", Constants},
          {"Err", Err},
          {"AppUrl", AppUrl},
          {"Path", Path},
          {"Settings", Settings ? *Settings : nlohmann::json::object()},
          {"IsDev", IsDev},
          {"Translations", Translations}};
}

void App::Render(http::Context& ctx, std::string_view name) const {
  auto engine = ViewEngine();
  std::string html;
  try {
    // Thrown inside the try so that a missing engine gets the same "failed to render: " prefix as
    // an engine error.
    if (!engine) throw templates::TemplateError("render: no template engine");
    html = engine->Render(name, Data(), "layouts/main");
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("failed to render: ") + e.what());
  }
  ctx.Status(200).Send(std::move(html), "text/html; charset=utf-8");
}

}  // namespace quorvex::app
