#pragma once
// The view model of one page request, App, and how a page is rendered from it: the template named by
// the page router, inside the layout "layouts/main", with App as the template's root value.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "platform/http/context.h"
#include "platform/templates/Engine.h"

namespace quorvex::app {

// The settings cache as pages read it: a JSON object of the settings record's field names.
using SettingsSnapshot = std::shared_ptr<const nlohmann::json>;

struct App {
  std::string Version;
  std::int64_t Id = 0;
  std::string PageTitle;
  nlohmann::json Vars = nlohmann::json::object();
  nlohmann::json Constants = nlohmann::json::object();
  std::string Err;
  std::string AppUrl;
  std::string Path;
  SettingsSnapshot Settings;  // the cache map taken when the request began; never changed here
  bool IsDev = false;
  std::vector<std::string> Translations;

  // Replaces Vars as a whole (the message keys set by New are gone unless the map holds them).
  void SetVars(http::Context& ctx, nlohmann::json vars);
  void SetId(std::int64_t id) { Id = id; }
  void SetPageTitle(std::string title) { PageTitle = std::move(title); }
  // Answers with the status and the text as a plain-text body.
  void String(http::Context& ctx, int status, std::string text);
  // Renders the template (a path under the views folder without its extension) inside the layout and
  // answers 200 text/html. Throws std::runtime_error "failed to render: <engine message>" and sends
  // nothing when the engine fails.
  void Render(http::Context& ctx, std::string_view name) const;

  // The template data: every field under its own name.
  nlohmann::json Data() const;
};

// The view model of a request: version, base address, application folder, settings cache, the program
// name, the message texts of the query parameters "msgok", "msgerror", "msgwarning", the front-end
// translation keys. Id 0, no title, no error.
App New(http::Context& ctx, const AppConfig& config);

// The template engine pages are rendered with; set once at start-up, before the server listens.
void SetViewEngine(std::shared_ptr<templates::Engine> engine);
std::shared_ptr<templates::Engine> ViewEngine();

// Replaces where New takes the settings from (tests); nullptr goes back to the program's settings cache.
void SetSettingsSource(std::function<SettingsSnapshot()> source);

}  // namespace quorvex::app
