/*
 * Turns YAML files into phrase tables kept in one process-wide map and answers look-ups from it.
 * LoadLanguages chains reading, parsing and storing for each language code; Translate then only
 * searches. The map has no lock, so storing must finish before other threads look texts up.
 */
#include "i18n/i18n.h"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "utils/fs/fs.h"

namespace quorvex::i18n {

namespace {

std::map<std::string, PhraseTable, std::less<>>& languages() {
  static std::map<std::string, PhraseTable, std::less<>> table;
  return table;
}

}  // namespace

PhraseTable parseTranslations(std::string_view yaml) {
  PhraseTable table;
  try {
    YAML::Node root = YAML::Load(std::string(yaml));
    // An empty file, or one holding only comments, loads as null and gives an empty table.
    if (root.IsNull()) return table;
    if (!root.IsMap()) throw TranslationError("Error loading translations: not a mapping of texts ");
    // Iteration sees every entry of the file in order, so a repeated key ends with its last text.
    for (const auto& entry : root) {
      if (!entry.first.IsScalar() || !entry.second.IsScalar()) {
        throw TranslationError("Error loading translations: not a flat mapping of texts ");
      }
      table[entry.first.Scalar()] = entry.second.Scalar();
    }
  } catch (const YAML::Exception& e) {
    // The TranslationErrors thrown above are not YAML exceptions, so they pass this handler with
    // their text unchanged.
    throw TranslationError(fmt::format("Error loading translations: {} ", e.what()));
  }
  return table;
}

PhraseTable loadTranslations(std::string_view lang, std::string_view folder) {
  std::string text;
  try {
    auto files = fs::BuildFS(folder);
    text = fs::ReadFile(std::string(lang) + ".yml", &files);
  } catch (const fs::FsError& e) {
    throw TranslationError(fmt::format("Error opening translations file: {} ", e.what()));
  }
  return parseTranslations(text);
}

void SetLanguage(std::string_view lang, PhraseTable table) {
  // Replaces the whole table of a code already stored; texts are not merged.
  languages()[std::string(lang)] = std::move(table);
}

void LoadLanguages() {
  // A failure ends the loop and leaves the languages loaded before it stored.
  for (auto lang : kLanguages) SetLanguage(lang, loadTranslations(lang, "translations"));
}

std::string Translate(std::string_view lang, std::string_view key) {
  const auto& all = languages();
  auto phrases = all.find(lang);
  if (phrases == all.end()) return fmt::format("Unsupported language: {}, key: {}", lang, key);
  auto text = phrases->second.find(key);
  if (text == phrases->second.end()) return fmt::format("Translation not found: {}", key);
  return text->second;
}

}  // namespace quorvex::i18n
