#include "initializers/settings.h"

#include <mutex>

namespace quorvex::initializers {

namespace {
// A mutex rather than std::atomic<std::shared_ptr>: libstdc++ 12 guards that with a lock bit inside the
// pointer, which the thread sanitizer cannot see, so every reader racing a save was reported. The lock is
// held only to copy the pointer.
std::mutex currentLock;
std::shared_ptr<const SettingsMap> current = std::make_shared<const SettingsMap>(SettingsMap::object());
}  // namespace

std::shared_ptr<const SettingsMap> CurrentSettings() {
  std::lock_guard lock(currentLock);
  return current;
}

void PublishSettings(std::shared_ptr<const SettingsMap> settings) {
  std::lock_guard lock(currentLock);
  current.swap(settings);
  // The previous settings are released here, after the lock, when `settings` goes out of scope.
}

}  // namespace quorvex::initializers
