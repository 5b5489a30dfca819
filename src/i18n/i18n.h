#pragma once
// The translation tables of the user interface. Every text a page shows is looked up by its Polish
// wording in the table of the language the settings choose: "pl", "en" or "ua". The tables are
// built-in YAML files, read once at start-up and only read afterwards (without locks).

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvex::i18n {

// A phrase table: Polish key → text.
using PhraseTable = std::map<std::string, std::string, std::less<>>;

// A translation file that cannot be read or parsed; what() is the exact start-up message.
class TranslationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The language codes in their loading order.
inline constexpr std::string_view kLanguages[] = {"pl", "en", "ua"};

// Parses one translation file: a flat YAML mapping of texts (the last of a repeated key wins, every
// value is taken as text). Throws TranslationError "Error loading translations: <cause> ".
PhraseTable parseTranslations(std::string_view yaml);

// Reads "<lang>.yml" from the built-in folder and parses it. Throws TranslationError
// "Error opening translations file: <cause> " when the file is missing, or the parse error.
PhraseTable loadTranslations(std::string_view lang, std::string_view folder);

// Stores a phrase table in the language table under its code (start-up only).
void SetLanguage(std::string_view lang, PhraseTable table);

// Loads the three languages from the built-in folder "translations" into the language table.
void LoadLanguages();

// The key's text in the language; "Unsupported language: <lang>, key: <key>" when the language has
// no table, "Translation not found: <key>" when its table lacks the key. Never fails.
std::string Translate(std::string_view lang, std::string_view key);

}  // namespace quorvex::i18n
