#pragma once
// The settings cache: an immutable map from the settings record's field names ("FeatureVat",
// "Language", ...) to their values, built from the row with id 1. Each load builds a new map and
// publishes it by swapping one shared pointer; a reader keeps the map it took for as long as it needs it.

#include <memory>
#include <nlohmann/json.hpp>

#include "initializers/database.h"
#include "platform/storage/query.h"
#include "platform/storage/record.h"

namespace quorvex::initializers {

using SettingsMap = nlohmann::json;  // a JSON object: field name → value

// The current map; an empty object before the first load.
std::shared_ptr<const SettingsMap> CurrentSettings();
// Publishes a new map (one pointer swap under a lock).
void PublishSettings(std::shared_ptr<const SettingsMap> settings);

// The map of one record: each field by its name; an optional or a date that is absent adds no key;
// booleans and numbers as JSON values, text as strings, decimals and timestamps as their text forms.
template <storage::DescribedRecord R>
SettingsMap SettingsMapOf(const R& record) {
  SettingsMap map = SettingsMap::object();
  storage::VisitFields(record, [&](const storage::FieldInfo& info, const auto& value) {
    std::string key(info.name);
    auto put = [&](const auto& v) {
      using V = std::decay_t<decltype(v)>;
      if constexpr (std::is_same_v<V, storage::Timestamp>) {
        map[key] = storage::FormatTimestamp(v);
      } else if constexpr (std::is_same_v<V, money::Decimal>) {
        map[key] = v.String();
      } else if constexpr (requires {
                             v.IsSet();
                             v.Text();
                           }) {
        if (v.IsSet()) map[key] = v.Text();
      } else if constexpr (std::is_arithmetic_v<V> || std::is_same_v<V, std::string>) {
        map[key] = v;
      }
    };
    if constexpr (requires { value.has_value(); }) {
      if (value.has_value()) put(*value);
    } else {
      put(value);
    }
  });
  return map;
}

// Reads the live settings row with id 1 into a fresh record (an empty record when there is none or the
// read fails) and publishes its map.
template <storage::DescribedRecord R>
void LoadSettings(storage::Database& db) {
  R record{};
  try {
    record = storage::FindByID<R>(db, 1);
  } catch (const std::exception&) {
    // An unreadable settings row leaves the pages with empty settings.
  }
  PublishSettings(std::make_shared<const SettingsMap>(SettingsMapOf(record)));
}

template <storage::DescribedRecord R>
void LoadSettings() {
  LoadSettings<R>(DB());
}

}  // namespace quorvex::initializers
