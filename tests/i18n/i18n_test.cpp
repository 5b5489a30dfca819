/*
 * Checks the translation files and the code that reads them. The Translations tests work on the
 * real files of the translations folder: their keys are compared with the Polish table, their
 * bytes are scanned for line ends, and a list of cases goes through Translate. The
 * ParseTranslations tests do not use the fixture: they hand short texts straight to the parser or
 * ask for a file that does not exist.
 */
#include "i18n/i18n.h"

#include <gtest/gtest.h>

#include "utils/fs/fs.h"

namespace quorvex::i18n {
namespace {

class Translations : public ::testing::Test {
 protected:
  // Runs once before the first test of this fixture, so the Translate calls below find the
  // languages loaded.
  static void SetUpTestSuite() { LoadLanguages(); }
};

TEST_F(Translations, EveryLanguageHasTheSameKeys) {
  auto pl = loadTranslations("pl", "translations");
  ASSERT_EQ(pl.size(), 446u);
  // The Polish text is itself the key, so this table must map each key to itself.
  for (const auto& [key, text] : pl) EXPECT_EQ(text, key);
  for (auto lang : {"en", "ua"}) {
    auto table = loadTranslations(lang, "translations");
    EXPECT_EQ(table.size(), 446u) << lang;
    for (const auto& [key, _] : pl) {
      auto it = table.find(key);
      // An ASSERT, because the next line reads through the iterator and must not do so at end().
      ASSERT_NE(it, table.end()) << lang << " lacks " << key;
      EXPECT_FALSE(it->second.empty()) << lang << " " << key;
    }
  }
}

TEST_F(Translations, FilesUseCrLfLineEndsAndSectionHeads) {
  auto files = fs::BuildFS("translations");
  for (auto lang : kLanguages) {
    std::string text(*files.Find(std::string(lang) + ".yml"));
    std::size_t lf = 0, crlf = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        ++lf;
        // The text "a\r\nb\n" gives lf 2 and crlf 1, so one bare line feed fails the test; i > 0
        // keeps the look back inside the text.
        crlf += i > 0 && text[i - 1] == '\r';
      }
    }
    EXPECT_EQ(lf, crlf) << lang;
    EXPECT_EQ(text.rfind("# Top menu\r\n", 0), 0u) << lang;
  }
}

TEST_F(Translations, TranslatesWithItsTwoFallbackTexts) {
  struct Case {
    const char* lang;
    const char* key;
    const char* text;
  } cases[] = {
      {"pl", "Załacono", "Załacono"},
      {"en", "Załacono", "Amount paid"},
      {"en", "TAK", "YES"},
      {"en", "NIE", "NO"},
      {"en", "Wystaw fakturę", "Issue invoice"},
      {"en", "Ustawienia zostały zaktualizowane", "Settings updated"},
      {"en", "vat", "vat"},
      {"en", "Dodaj produkt/usługę", "Add product/service"},
      {"ua", "Kontrahenci", "Контрагенти"},
      {"ua", "VAT", "ПДВ"},
      {"en", "Nowe słowo", "Translation not found: Nowe słowo"},
      {"", "Witamy", "Unsupported language: , key: Witamy"},
      {"uk", "Witamy", "Unsupported language: uk, key: Witamy"},
  };
  for (const auto& c : cases) EXPECT_EQ(Translate(c.lang, c.key), c.text) << c.lang << " " << c.key;
}

TEST(ParseTranslations, LastRepeatedKeyWinsAndValuesStayTexts) {
  // Five entries make four keys. A YAML reader that typed its values could turn YES, no and 0 into
  // booleans and a number.
  auto table = parseTranslations(
      "# Top menu\r\nKontrahenci: Klienci\r\n\r\nKontrahenci: Customers\r\n"
      "TAK: YES\nNIE: no\nZero: 0\n");
  EXPECT_EQ(table.at("Kontrahenci"), "Customers");
  EXPECT_EQ(table.at("TAK"), "YES");
  EXPECT_EQ(table.at("NIE"), "no");
  EXPECT_EQ(table.at("Zero"), "0");
  EXPECT_EQ(table.size(), 4u);
}

TEST(ParseTranslations, RefusesFilesThatAreNotAFlatMappingOfTexts) {
  for (const char* bad : {"a: [1, 2]\n", "- a\n- b\n", "a: b: c\n", "a: {b: 1}\n"}) {
    try {
      parseTranslations(bad);
      ADD_FAILURE() << bad;
    } catch (const TranslationError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Error loading translations: ", 0), 0u) << e.what();
      EXPECT_EQ(std::string(e.what()).back(), ' ');
    }
  }
  try {
    loadTranslations("de", "translations");
    ADD_FAILURE();
  } catch (const TranslationError& e) {
    EXPECT_EQ(std::string(e.what()), "Error opening translations file: open de.yml: file does not exist ");
  }
}

}  // namespace
}  // namespace quorvex::i18n
