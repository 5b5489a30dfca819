// What the logs of a run hold: the records written, never their content, a request body, the KSeF
// token (also when a settings body holding it does not parse) nor the run's secret.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "support/api_client.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

// Sends private data through accepted and refused requests, then searches the log files and both
// standard streams for it. Capturing starts before the server does, so its start-up output is
// searched too.
TEST(InvoiceEndpointsLogs, NoLogLineHoldsATokenARequestBodyOrACustomersData) {
  const std::string token = "ksef-TOKEN-7f3a9c2e5b1d4086";
  // Unusual texts, so that a hit in a log points back to a request body.
  const std::string privateTexts[] = {"Klient-Poufny-Q7", "Ulica-Poufna-J5", "Uwaga-Poufna-K3",
                                      "Towar-Poufny-W2", "5213017228"};
  std::string files;
  std::string secret;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    // The server lives in this inner scope, so what it prints while stopping is still captured
    // before the streams are read below.
    TestServer server;
    secret = server.Secret();
    const Api a(server.Port());
    EXPECT_EQ(a.Post("/api/v1/settings/1", {{"ksef_token", token}}).status, 200);
    // Settings bodies that hold the token and do not parse, or do not fit the record.
    for (const std::string& body :
         {R"({"name": "Firma", "ksef_token": ")" + token + "\"", R"({"ksef_token": ")" + token + R"(", })",
          R"({"name": ")" + token + "\x01\"}", R"({"name": [")" + token + R"("]})",
          R"({"ksef_token": )" + token}) {
      // The bodies fail in different ways: a missing brace, a trailing comma, a raw control
      // character, a list where text belongs and a token without quotes. An error message that
      // quoted the place of the failure would give the token away.
      EXPECT_EQ(a.PostRaw("/api/v1/settings/1", "application/json", body).status, 400) << body;
    }
    json invoice = SampleInvoice("LOG/1/2025");
    invoice["c_name"] = privateTexts[0];
    invoice["c_address_1"] = privateTexts[1];
    invoice["annotation"] = privateTexts[2];
    invoice["items"][0]["product_name"] = privateTexts[3];
    invoice["c_nip"] = privateTexts[4];
    const json created = a.Create("invoice", invoice);
    // The longer annotation still contains the first one, so the same search finds either.
    invoice["annotation"] = std::string(privateTexts[2]) + " 2";
    EXPECT_EQ(a.Post("/api/v1/invoice/" + created["ID"].dump(), invoice).status, 200);
    invoice["invoice_number"] = "LOG/2/2025";
    EXPECT_EQ(a.Post("/api/v1/invoice-item", invoice).status, 200);
    // Refused and unreadable invoice bodies with the same data.
    json refused = invoice;
    refused["payment_type"] = "9";
    EXPECT_EQ(a.Post("/api/v1/invoice", refused).status, 400);
    const std::string broken = invoice.dump();
    // Cutting off the closing brace makes the body unreadable while all the private texts stay in
    // it.
    EXPECT_EQ(a.PostRaw("/api/v1/invoice", "application/json", broken.substr(0, broken.size() - 1)).status,
              400);
    refused = invoice;
    // Text in place of a price tests the message about a wrong type, which could easily repeat the
    // value.
    refused["items"][0]["price"] = std::string(privateTexts[3]);
    EXPECT_EQ(a.Post("/api/v1/invoice", refused).status, 400);
    EXPECT_EQ(a.Post("/api/v1/customer", {{"name", privateTexts[0]}, {"address_1", privateTexts[1]}}).status,
              200);

    // Read inside the scope, while the server that names the folder still exists.
    for (const auto& entry : std::filesystem::directory_iterator(server.AppFolder() / "logs")) {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      files += text.str();
    }
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // These three lines prove that logging took place; with empty logs the searches below would pass
  // without testing anything.
  EXPECT_NE(files.find("Invoice 1 created"), std::string::npos) << files;
  EXPECT_NE(files.find("Invoice 1 updated"), std::string::npos) << files;
  EXPECT_NE(err.find("request body refused: Settings"), std::string::npos) << err;
  // The pairs hold references to the three texts, which outlive the loop, so nothing is copied.
  for (const auto& [where, text] : {std::pair<const char*, const std::string&>{"log file", files},
                                    {"standard error", err},
                                    {"standard output", out}}) {
    EXPECT_EQ(text.find(token), std::string::npos) << where << " holds the token:\n" << text;
    EXPECT_EQ(text.find(secret), std::string::npos) << where << " holds the run's secret";
    for (const std::string& data : privateTexts) {
      EXPECT_EQ(text.find(data), std::string::npos) << where << " holds " << data << ":\n" << text;
    }
  }
}

}  // namespace
}  // namespace quorvex::testing
