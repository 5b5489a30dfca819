/*
 * Requests pages over HTTP from a test server inside the test process and checks status, markup
 * and printed output, then calls PageTemplate directly without a server. Each page test gets a new
 * server, and SetUp replaces the program-wide settings source with fixed JSON so that the language
 * and the VAT flag in the markup are known. A test may install other settings before a request.
 * TearDown takes the source away again.
 */
#include "controllers/Frontend.h"

#include <gtest/gtest.h>

#include "app/App.h"
#include "support/http_client.h"
#include "support/test_server.h"

namespace quorvex::controllers {
namespace {

using nlohmann::json;

class PageRoutes : public ::testing::Test {
 protected:
  // The fixed settings go in after the server is built, so they replace any source set up to that
  // point.
  void SetUp() override {
    server_ = std::make_unique<testing::TestServer>();
    UseSettings({{"ID", 1}, {"FeatureVat", true}, {"Language", "pl"}});
  }
  // The server is destroyed before the source is cleared, so the fixed settings stay in place for
  // as long as it exists.
  void TearDown() override {
    server_.reset();
    app::SetSettingsSource(nullptr);
  }
  // The lambda shares ownership of one immutable object and returns that same object on each call.
  // A second UseSettings swaps the whole object and merges nothing, so a key left out is really
  // absent.
  static void UseSettings(json settings) {
    auto snapshot = std::make_shared<const json>(std::move(settings));
    app::SetSettingsSource([snapshot] { return snapshot; });
  }
  testing::HttpResult get(const std::string& target) { return testing::Get(server_->Port(), target); }

  std::unique_ptr<testing::TestServer> server_;
};

// "new" and a nonzero number, negative ones included, open the form; no id, 0 or "abc" gives the
// list with id 0. "/invoic" and "/invoices" show that a near match of a page name is refused.
TEST_F(PageRoutes, MapsPathsToTemplatesAndIds) {
  struct Case {
    const char* path;
    int status;
    const char* marker;  // a piece of markup only that page, with that id, writes
  } cases[] = {
      {"/", 200, "<h1>Witamy! <b>Quorvex</b>&nbsp;<b>1.0.370</b></h1>"},
      {"/customer", 200, "x-data=\"tableData('customer', 0)\""},
      {"/product/", 200, "x-data=\"tableData('product', 0)\""},
      {"/invoice", 200, "x-data=\"tableData('invoice', 0, talvaneInvoiceList)\""},
      {"/invoice/abc", 200, "x-data=\"tableData('invoice', 0, talvaneInvoiceList)\""},
      {"/invoice/0", 200, "x-data=\"tableData('invoice', 0, talvaneInvoiceList)\""},
      {"/invoice/new", 200, "<form x-data=\"talvaneFormData('invoice', 0)\""},
      {"/invoice/new?duplicate=7", 200, "<form x-data=\"talvaneFormData('invoice', 0)\""},
      {"/invoice/5", 200, "<form x-data=\"talvaneFormData('invoice', 5)\""},
      {"/invoice/-3", 200, "<form x-data=\"talvaneFormData('invoice', -3)\""},
      {"/customer/new", 200, "<form x-data=\"talvaneFormData('customer', 0)\""},
      {"/settings/1", 200, "<form x-data=\"talvaneFormData('settings', 1)\""},
      {"/settings", 404, "does not exist"},
      {"/index", 404, "does not exist"},
      {"/invoic", 404, "does not exist"},
      {"/invoices", 404, "does not exist"},
      {"/api/healthchecker", 200, "\"message\":\"Welcome\""},
  };
  for (const auto& c : cases) {
    auto res = get(c.path);
    EXPECT_EQ(res.status, c.status) << c.path;
    EXPECT_NE(res.body.find(c.marker), std::string::npos) << c.path << "\n" << res.body.substr(0, 300);
    // The health check answers JSON, so it is left out of the HTML content type check.
    if (c.status == 200 && std::string(c.path) != "/api/healthchecker") {
      EXPECT_EQ(res.Header("Content-Type"), "text/html; charset=utf-8") << c.path;
    }
  }
}

// Zero is printed although it leads to the list page, while "abc" prints nothing: what counts is
// whether the text reads as a number.
TEST_F(PageRoutes, PrintsTheIdOnlyWhenItIsAWholeNumber) {
  const std::pair<const char*, const char*> cases[] = {
      {"/invoice/5", "5\n"},
      {"/invoice/-3", "-3\n"},
      {"/invoice/0", "0\n"},
      {"/invoice/abc", ""},
      {"/invoice/new", ""},
      {"/invoice", ""},
      {"/", ""},
      {"/api/healthchecker", ""},
  };
  // The server prints its "listening" line from its own thread; an answer means that line is out.
  ASSERT_NE(get("/api/healthchecker").status, 0);
  for (const auto& [path, printed] : cases) {
    ::testing::internal::CaptureStdout();
    get(path);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), printed) << path;
  }
}

// The query is percent-decoded first and escaped for HTML afterwards, so %3Cb%3E arrives as <b>
// and is written as &lt;b&gt;.
TEST_F(PageRoutes, LayoutShowsTheQueryMessagesAsText) {
  auto res = get("/settings/1?msgok=Saved&msgerror=%3Cb%3Ebad%3C%2Fb%3E");
  ASSERT_EQ(res.status, 200);
  EXPECT_NE(res.body.find("<div class=\"alert alert-success\">Saved</div>"), std::string::npos);
  EXPECT_NE(res.body.find("<div class=\"alert alert-danger\">&lt;b&gt;bad&lt;/b&gt;</div>"),
            std::string::npos);
}

TEST_F(PageRoutes, LanguageComesFromTheSettingsOfEachRequest) {
  UseSettings({{"FeatureVat", false}, {"Language", "en"}});
  auto res = get("/product");
  EXPECT_NE(res.body.find("<h1>Products/Services list</h1>"), std::string::npos);
  EXPECT_NE(res.body.find("window.talvane_feature_vat = false;"), std::string::npos);
  // These settings have no Language, and the page then answers 500 instead of falling back to a
  // default language.
  UseSettings({{"FeatureVat", true}});
  EXPECT_EQ(get("/").status, 500);
}

// With no source set, the pages use the settings of the running program, here with Polish texts
// and VAT switched on.
TEST_F(PageRoutes, PagesReadTheSettingsCacheOfTheProgram) {
  app::SetSettingsSource(nullptr);
  auto res = get("/invoice/new");
  ASSERT_EQ(res.status, 200);
  EXPECT_NE(res.body.find("window.talvane_feature_vat = true;"), std::string::npos);
  EXPECT_NE(res.body.find("<h1>Dodaj fakturę</h1>"), std::string::npos);
}

// "voice" is part of "invoice" and still gives an empty name, so entries are compared whole. The
// last argument is the id as a number: "x" with 0 selects the list "invoices", "9" with 9 the form
// "invoice".
TEST(PageTemplate, MatchesOnlyWholeEntries) {
  std::vector<std::string> pages{"customer", "invoice", "product", "settings"};
  EXPECT_EQ(PageTemplate(pages, "", "", 0), "index");
  EXPECT_EQ(PageTemplate(pages, "invoice", "new", 0), "invoice");
  EXPECT_EQ(PageTemplate(pages, "invoice", "x", 0), "invoices");
  EXPECT_EQ(PageTemplate(pages, "invoice", "9", 9), "invoice");
  EXPECT_EQ(PageTemplate(pages, "voice", "", 0), "");
}

}  // namespace
}  // namespace quorvex::controllers
