#include "initializers/settings.h"

#include <atomic>

namespace quorvex::initializers {

namespace {
std::atomic<std::shared_ptr<const SettingsMap>> current{
    std::make_shared<const SettingsMap>(SettingsMap::object())};
}

std::shared_ptr<const SettingsMap> CurrentSettings() { return current.load(); }

void PublishSettings(std::shared_ptr<const SettingsMap> settings) { current.store(std::move(settings)); }

}  // namespace quorvex::initializers
