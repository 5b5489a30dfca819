#include "platform/browser/printer.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/browser/launcher.h"
#include "platform/browser/options.h"
#include "platform/pdf/document_info.h"
#include "support/page_server.h"

namespace quorvex::browser {
namespace {

TEST(DecodeBase64, GivesTheBytesAndRefusesOtherText) {
  EXPECT_EQ(DecodeBase64(""), "");
  EXPECT_EQ(DecodeBase64("JVBERg=="), "%PDF");
  EXPECT_EQ(DecodeBase64("JVBERi0="), "%PDF-");
  EXPECT_EQ(DecodeBase64("JVBERi0x"), "%PDF-1");
  EXPECT_EQ(DecodeBase64("AAEC/w=="), std::string("\x00\x01\x02\xff", 4));
  EXPECT_THROW(DecodeBase64("JVBER"), PrintError);
  EXPECT_THROW(DecodeBase64("JV*ERg=="), PrintError);
}

constexpr const char* kInvoicePage = R"(<!DOCTYPE html><html lang="pl"><head><meta charset="utf-8">
<title>FV 7/2026</title></head><body><h1>Faktura zażółć gęślą jaźń</h1></body></html>)";

class HeadlessBrowserPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher_ = std::make_unique<Launcher>(ApplyOptions(DefaultOptions()), BrowserSearch{"/usr/bin", ""});
    connection_ = launcher_->Connect();
    printer_ = std::make_unique<PagePrinter>(*connection_);
  }

  void TearDown() override {
    try {
      connection_->Call("Browser.close");
    } catch (const DevToolsError&) {
      // the browser may drop the connection before it answers
    }
    connection_->WaitClosed();
    printer_.reset();
    connection_.reset();
    launcher_->Wait();
  }

  // The browser's pages showing an address that starts with prefix.
  size_t pagesAt(const std::string& prefix) {
    size_t pages = 0;
    nlohmann::json answer = connection_->Call("Target.getTargets");
    for (const auto& target : answer.at("targetInfos")) {
      pages += target.at("type").get<std::string>() == "page" &&
               target.at("url").get<std::string>().rfind(prefix, 0) == 0;
    }
    return pages;
  }

  // Whether the browser has `count` pages at prefix within a few seconds: a closed target goes away
  // shortly after its closing is answered.
  bool eventually(size_t count, const std::string& prefix) {
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (pagesAt(prefix) == count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::unique_ptr<Launcher> launcher_;
  std::unique_ptr<DevToolsConnection> connection_;
  std::unique_ptr<PagePrinter> printer_;
};

TEST_F(HeadlessBrowserPrinter, PrintsPagesFromTwoThreadsInOneTargetOfItsOwn) {
  test_support::PageServer server(test_support::Pages{{"/invoice", kInvoicePage}});
  PrintSettings settings;
  settings.footerTemplate = R"(<div style="font-size: 8pt">strona <span class="pageNumber"></span></div>)";
  std::string first, second;
  std::thread other([&] { first = printer_->Print(server.Url() + "/invoice", settings); });
  second = printer_->Print(server.Url() + "/invoice", settings);
  other.join();
  for (const std::string& pdf : {first, second}) {
    ASSERT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_EQ(pdf::ReadDocumentInfo(pdf).at("Title"), "FV 7/2026");
  }
  // Both were printed in one target, which stays for the next page.
  EXPECT_TRUE(eventually(1, server.Url())) << connection_->Call("Target.getTargets").dump();
}

TEST_F(HeadlessBrowserPrinter, RefusesPagesThatDoNotLoadAndClosesThem) {
  std::string gone;
  {
    test_support::PageServer ended(test_support::Pages{});
    gone = ended.Url();
  }
  test_support::PageServer server(test_support::Pages{{"/invoice", kInvoicePage}});
  auto failure = [&](const std::string& url) {
    try {
      printer_->Print(url, PrintSettings{});
    } catch (const PrintError& e) {
      return std::string(e.what());
    }
    return std::string("printed");
  };
  EXPECT_EQ(failure(server.Url() + "/missing"), "the page answered 404");
  EXPECT_EQ(failure(gone + "/invoice"), "page load error net::ERR_CONNECTION_REFUSED");
  EXPECT_TRUE(eventually(0, "http://127.0.0.1")) << connection_->Call("Target.getTargets").dump();
}

}  // namespace
}  // namespace quorvex::browser
