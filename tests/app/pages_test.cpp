// Every page of the program rendered from the built-in views, in each language, with the data a page
// request gives them.
#include <gtest/gtest.h>

#include <vector>

#include "app/functionMap.h"
#include "i18n/i18n.h"
#include "platform/templates/Engine.h"

namespace quorvex::app {
namespace {

using templates::json;

// Renders the page templates through one engine shared by the whole suite and checks the HTML by
// searching it for fragments. SetUpTestSuite builds the view tree and the engine once, before the
// first test. Each test then takes a fresh set of values from data(), changes the keys it is about
// and passes them to render(). Since the JSON is built anew for each call, a change made in one
// test does not reach another.
class Pages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    i18n::LoadLanguages();
    views_ = new fs::ReadOnlyTree(fs::BuildFS("views"));
    engine_ = new templates::Engine(*views_, ".html");
    // The functions are registered before Load(), so they are already known to the engine when the
    // templates are loaded.
    AddFunctions(*engine_, views_, "views/");
    engine_->Load();
  }
  static void TearDownTestSuite() {
    // Deleted in the reverse order of creation: the engine was built from *views_ and its
    // functions were given the same pointer, so the tree goes last.
    delete engine_;
    delete views_;
  }

  // `lang` sets only the interface language. InvoiceLanguage stays "pl" whatever is passed, so a
  // test of the document language has to overwrite it. An `id` of 0 gives the form of a new
  // record, another value that of a stored one.
  static json data(const std::string& lang, long long id, bool vat = true) {
    json settings = {{"ID", 1}, {"Language", lang}, {"InvoiceLanguage", "pl"}, {"Name", "Test"}};
    // With `vat` false the key is left out, not stored as false. The two cases render differently:
    // a missing key gives null in the script, a stored false gives false.
    if (vat) settings["FeatureVat"] = true;
    // The Polish strings under "Translations" are keys, not finished texts. With "en" the page is
    // expected to hold window.t__["Pole"] = "Field".
    return {{"Version", "1.0.370"},
            {"Id", id},
            {"PageTitle", ""},
            {"Vars", {{"MsgOk", ""}, {"MsgError", ""}, {"MsgWarning", ""}}},
            {"Constants", {{"ProgramName", "Quorvex"}}},
            {"Err", ""},
            {"AppUrl", "http://127.0.0.1:1"},
            {"Path", "/tmp/none"},
            {"Settings", settings},
            {"IsDev", false},
            {"Translations",
             {"Faktura nr", "Faktura VAT nr", "Tak", "Nie", "Pole", "niepoprawny email",
              "jest wymagane lub wybierz zapłacone", "jest wymagane", "Ten numer faktury już istnieje",
              "musi mieć przynajmniej znaków"}}};
  }

  // The layout is always part of the result, so tests can look for the title, menu, scripts and
  // footer as well as the page's own content.
  static std::string render(const std::string& page, const json& d) {
    return engine_->Render(page, d, "layouts/main");
  }

  static inline fs::ReadOnlyTree* views_ = nullptr;
  static inline templates::Engine* engine_ = nullptr;
};

// Template names without folder or extension; the engine was given ".html" itself. A page missing
// from this list is not covered by the loop over languages.
const char* const kPages[] = {"index",    "invoices", "customers", "products",
                              "customer", "product",  "settings",  "invoice"};

TEST_F(Pages, EveryPageRendersInEveryLanguageWithoutFallbackTexts) {
  for (const char* lang : {"pl", "en", "ua"}) {
    for (const char* page : kPages) {
      // Id 0 renders the form of a new record and 7 that of a stored one, so texts shown in only
      // one of the two states are checked too.
      for (long long id : {0LL, 7LL}) {
        std::string html = render(page, data(lang, id));
        EXPECT_EQ(html.find("Translation not found"), std::string::npos) << lang << " " << page;
        EXPECT_EQ(html.find("Unsupported language"), std::string::npos) << lang << " " << page;
        EXPECT_NE(html.find("<html lang=\""), std::string::npos) << page;
        EXPECT_NE(html.find("translate=\"no\""), std::string::npos) << page;
        EXPECT_NE(html.find("<meta name=\"google\" content=\"notranslate\">"), std::string::npos) << page;
      }
    }
  }
}

TEST_F(Pages, EnglishMenuAndFrontEndTexts) {
  std::string html = render("index", data("en", 0));
  for (const char* part :
       {"<title>Quorvex 1.0.370</title>", ">Issue invoice</a>", ">Invoice list</a>", ">Customers</a>",
        ">Products/Services</a>", "<a href=\"/settings/1\">Settings</a>",
        "Welcome! <b>Quorvex</b>&nbsp;<b>1.0.370</b>", "window.t__[\"Pole\"] = \"Field\";",
        "window.t__[\"jest wymagane lub wybierz zapłacone\"] = \"is required or select paid\";",
        "window.talvane_feature_vat = true;", "\"Translation(JS) not found: \" + key",
        "<div class=\"container text-end\" id=\"footer\"><small style=\"color: #bbb\">Quorvex 1.0.370"}) {
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }
  // The key stays Polish in every language and only the value changes: "Pole" gives "Field" in
  // English and "Поле" here.
  EXPECT_NE(render("index", data("ua", 0)).find("window.t__[\"Pole\"] = \"Поле\";"), std::string::npos);
}

TEST_F(Pages, MessageBoxesShowTheirTextEscaped) {
  json d = data("pl", 1);
  d["Vars"] = {{"MsgOk", "Saved"}, {"MsgError", "<script>alert(1)</script>"}, {"MsgWarning", ""}};
  std::string html = render("settings", d);
  EXPECT_NE(html.find("<div class=\"alert alert-success\">Saved</div>"), std::string::npos);
  // The message must arrive as entities: a raw tag in it would run as script in the page instead
  // of being shown as text.
  EXPECT_NE(html.find("<div class=\"alert alert-danger\">&lt;script&gt;alert(1)&lt;/script&gt;</div>"),
            std::string::npos);
  // The empty MsgWarning must leave no box at all, not an empty one.
  EXPECT_EQ(html.find("alert-warning"), std::string::npos);
}

TEST_F(Pages, VatSwitchIsAScriptLiteral) {
  json off = data("pl", 0, false);
  // data() left the key out, so it is added here as an explicit false. Together with the missing
  // key below and the true value in the English test, this covers the three literals a script can
  // receive.
  off["Settings"]["FeatureVat"] = false;
  EXPECT_NE(render("products", off).find("window.talvane_feature_vat = false;"), std::string::npos);
  std::string missing = render("index", data("pl", 0, false));
  EXPECT_NE(missing.find("window.talvane_feature_vat = null;"), std::string::npos);
}

TEST_F(Pages, RecordFormsFollowTheirId) {
  std::string fresh = render("customer", data("pl", 0));
  EXPECT_NE(fresh.find("x-data=\"talvaneFormData('customer', 0)\""), std::string::npos);
  EXPECT_NE(fresh.find("<h1>Dodaj kontrahenta</h1>"), std::string::npos);
  // This fragment belongs to stored records only; it must be absent for id 0 and present for id 12
  // below.
  EXPECT_EQ(fresh.find("globalEditMode = true; $el.remove()"), std::string::npos);
  std::string stored = render("customer", data("pl", 12));
  EXPECT_NE(stored.find("x-data=\"talvaneFormData('customer', 12)\""), std::string::npos);
  EXPECT_NE(stored.find("globalEditMode = true; $el.remove()"), std::string::npos);
  EXPECT_NE(stored.find("<label for=\"name_\"><b>Nazwa Firmy:</b></label>"), std::string::npos);
  EXPECT_NE(stored.find("id=\"name_\" name=\"name\" x-model=\"formData.name\""), std::string::npos);

  std::string invoice = render("invoice", data("pl", 0));
  EXPECT_EQ(invoice.find("buttonpdfprint"), std::string::npos);
  EXPECT_NE(invoice.find("<h1>Dodaj fakturę</h1>"), std::string::npos);
  EXPECT_NE(invoice.find("/assets/thirdparty/FuzzySearch.js?v=1.0.370"), std::string::npos);
  // A negative id counts as stored: the print button appears, and -3 reaches the script call with
  // its sign. Only 0 means a new invoice.
  std::string stored_invoice = render("invoice", data("pl", -3));
  EXPECT_NE(stored_invoice.find("id=\"buttonpdfprint\""), std::string::npos);
  EXPECT_NE(stored_invoice.find("x-data=\"talvaneFormData('invoice', -3)\""), std::string::npos);

  std::string settings = render("settings", data("en", 1));
  EXPECT_NE(settings.find("element_yesno: { \"true\": \"YES\", \"false\": \"NO\" }"), std::string::npos);
  EXPECT_NE(settings.find("messageSuccess: \"Settings updated\""), std::string::npos);
  EXPECT_NE(settings.find("UploaderInit({ UploadUrl: \"/uploadLogo\", noReload: false });"),
            std::string::npos);
}

TEST_F(Pages, InvoiceDocumentTextsFollowTheDocumentLanguageAndButtonsTheInterfaceLanguage) {
  // `ui` goes into Language and `doc` into InvoiceLanguage. Each case lists texts that must appear
  // and texts of the wrong language that must not: with en/pl the button reads "Print PDF" while
  // the seller label stays "Sprzedawca".
  const struct {
    const char* ui;
    const char* doc;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"en",
       "pl",
       {">Print PDF</button>", "<b>Sprzedawca:</b>", "<b>NIP:</b>", ">Termin</label>"},
       {"<b>Seller:</b>", "Drukuj PDF"}},
      {"pl",
       "en",
       {">Drukuj PDF</button>", "<b>Seller:</b>", ">Due in</label>"},
       {"<b>Sprzedawca:</b>", ">Termin</label>"}},
      {"ua", "pl", {">Друкувати PDF</button>", "<b>Sprzedawca:</b>"}, {"Drukuj PDF"}},
  };
  for (const auto& c : cases) {
    // A nonzero id is needed, because the print button is left out of a new invoice.
    json d = data(c.ui, 7);
    d["Settings"]["InvoiceLanguage"] = c.doc;
    const std::string html = render("invoice", d);
    for (const auto& part : c.present)
      EXPECT_NE(html.find(part), std::string::npos) << c.ui << "/" << c.doc << ": " << part;
    for (const auto& part : c.absent)
      EXPECT_EQ(html.find(part), std::string::npos) << c.ui << "/" << c.doc << ": " << part;
    EXPECT_EQ(html.find("ul."), std::string::npos) << "no street prefix is added";
  }
  // FeatureVat is missing here, and the page is then expected to carry the Polish note that cites
  // the VAT exemption.
  json plain = data("pl", 0, false);
  plain["Settings"]["InvoiceLanguage"] = "";  // an older settings row: Polish
  const std::string html = render("invoice", plain);
  EXPECT_NE(
      html.find("na podstawie art. 113 ust. 1 ustawy z dnia 11 marca 2004 r. o podatku od towarów i usług"),
      std::string::npos);
}

}  // namespace
}  // namespace quorvex::app
