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

  size_t targets() { return connection_->Call("Target.getTargets").at("targetInfos").size(); }

  // Whether the browser is back to `count` targets within a few seconds: a closed target goes away
  // shortly after its closing is answered.
  bool backTo(size_t count) {
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (targets() == count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::unique_ptr<Launcher> launcher_;
  std::unique_ptr<DevToolsConnection> connection_;
  std::unique_ptr<PagePrinter> printer_;
};

TEST_F(HeadlessBrowserPrinter, PrintsPagesFromTwoThreadsAndLeavesNoTargetBehind) {
  test_support::PageServer server(test_support::Pages{{"/invoice", kInvoicePage}});
  size_t before = targets();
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
  EXPECT_TRUE(backTo(before)) << targets() << " targets, " << before << " before";
}

TEST_F(HeadlessBrowserPrinter, RefusesPagesThatDoNotLoad) {
  std::string gone;
  {
    test_support::PageServer ended(test_support::Pages{});
    gone = ended.Url();
  }
  test_support::PageServer server(test_support::Pages{{"/invoice", kInvoicePage}});
  size_t before = targets();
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
  EXPECT_TRUE(backTo(before)) << connection_->Call("Target.getTargets").dump();
}

}  // namespace
}  // namespace quorvex::browser
