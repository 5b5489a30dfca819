/*
 * Turns a list of options into the browser's arguments in two steps. ApplyOptions folds the list
 * into a map that holds one value per flag name, the later option winning, and CommandLine writes
 * that map out as strings. List order therefore matters only up to the map: WindowOptions relies
 * on it to undo defaults, while the finished arguments follow the map's name order. No state is
 * kept between calls.
 */
#include "platform/browser/options.h"

namespace quorvex::browser {
namespace {

Option on(const char* name) { return {{name, true}}; }
// A false value differs from leaving the option out: it replaces an earlier true one in the map,
// and CommandLine then writes nothing for that name.
Option off(const char* name) { return {{name, false}}; }
Option text(const char* name, std::string value) { return {{name, std::move(value)}}; }

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/80.0.3987.163 Safari/537.36";

}  // namespace

std::vector<Option> DefaultOptions() {
  // The headless entry sets three flags as one option, but each is still replaced by name:
  // WindowOptions turns "headless" and "hide-scrollbars" off again and leaves "mute-audio" on.
  return {
      on("no-first-run"),
      on("no-default-browser-check"),
      {{"headless", true}, {"hide-scrollbars", true}, {"mute-audio", true}},
      on("disable-background-networking"),
      text("enable-features", "NetworkService,NetworkServiceInProcess"),
      on("disable-background-timer-throttling"),
      on("disable-backgrounding-occluded-windows"),
      on("disable-breakpad"),
      on("disable-client-side-phishing-detection"),
      on("disable-default-apps"),
      on("disable-dev-shm-usage"),
      on("disable-extensions"),
      // Site isolation stays on: the program's pages come from one origin and nothing needs it off.
      text("disable-features", "Translate,BlinkGenPropertyTrees"),
      on("disable-hang-monitor"),
      on("disable-ipc-flooding-protection"),
      on("disable-popup-blocking"),
      on("disable-prompt-on-repost"),
      on("disable-renderer-backgrounding"),
      on("disable-sync"),
      text("force-color-profile", "srgb"),
      on("metrics-recording-only"),
      on("safebrowsing-disable-auto-update"),
      on("enable-automation"),
      text("password-store", "basic"),
      on("use-mock-keychain"),
  };
}

std::vector<Option> WindowOptions(const std::string& pageUrl) {
  std::vector<Option> options = DefaultOptions();
  // Names repeated here or already in the defaults do no harm, as the map keeps one value each. A
  // text value is replaced whole, never merged, so "disable-features" has to list the default's
  // names again to keep them.
  std::vector<Option> own = {
      on("disable-gpu"),
      on("mute-audio"),
      on("disable-logging"),
      on("no-first-run"),
      on("noerrdialogs"),
      on("no-message-box"),
      text("app", pageUrl),
      off("headless"),
      on("disable-translate"),
      off("enable-automation"),
      on("safe-mode"),
      on("disable-extensions"),
      on("disable-background-mode"),
      on("disable-plugins"),
      on("disable-plugins-discovery"),
      on("disable-devtools"),
      text("user-agent", kUserAgent),
      off("hide-scrollbars"),
      on("disable-infobars"),
      on("disable-background-networking"),
      text("enable-features", "NetworkService,NetworkServiceInProcess"),
      on("disable-background-timer-throttling"),
      on("disable-backgrounding-occluded-windows"),
      on("disable-breakpad"),
      on("disable-client-side-phishing-detection"),
      on("disable-default-apps"),
      on("disable-dev-shm-usage"),
      on("disable-extensions"),
      text("disable-features", "TranslateUI,BlinkGenPropertyTrees,Translate"),
      on("disable-hang-monitor"),
      on("disable-ipc-flooding-protection"),
      on("disable-popup-blocking"),
      on("disable-prompt-on-repost"),
      on("disable-renderer-backgrounding"),
      on("disable-sync"),
      text("force-color-profile", "srgb"),
      on("metrics-recording-only"),
      on("safebrowsing-disable-auto-update"),
      text("password-store", "basic"),
      on("use-mock-keychain"),
      on("use-fake-device-for-media-stream"),
      on("disable-accelerated-2d-canvas"),
      on("safebrowsing-disable-auto-update"),
      on("disable-client-side-phishing-detection"),
      text("password-store", "basic"),
      on("use-mock-keychain"),
      on("no-proxy-server"),
      text("proxy-server", "direct://"),
      text("proxy-bypass-list", "*"),
  };
  // The window's options must come after the defaults: "headless" is then true first and false
  // last, so no "--headless" is passed. In the other order the window would stay hidden.
  options.insert(options.end(), own.begin(), own.end());
  return options;
}

FlagMap ApplyOptions(const std::vector<Option>& options) {
  FlagMap flags;
  for (const Option& option : options) {
    // A plain insert would keep the first value and so lose every override.
    for (const Flag& flag : option) flags.insert_or_assign(flag.name, flag.value);
  }
  return flags;
}

std::vector<std::string> CommandLine(const FlagMap& flags, const std::string& profileDir) {
  std::vector<std::string> args;
  for (const auto& [name, value] : flags) {
    // get_if gives null for a text value, so an empty text still yields "--name=" and is not
    // dropped like a false switch.
    if (const bool* enabled = std::get_if<bool>(&value)) {
      if (*enabled) args.push_back("--" + name);
    } else {
      args.push_back("--" + name + "=" + std::get<std::string>(value));
    }
  }
  // Each string is one whole argument: a profile path with spaces gets no quotes here.
  args.push_back("--user-data-dir=" + profileDir);
  // Goes together with the debugging pipe that Launcher::Start requests for the child process; the
  // two must change together.
  args.push_back("--remote-debugging-pipe");
  args.push_back("about:blank");
  return args;
}

}  // namespace quorvex::browser
