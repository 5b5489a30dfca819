// The largest invoice whose PDF is made: one line more is refused at once with a message, before any
// browser is asked; up to it the request goes on to the printing browser.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/api_client.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

TEST(InvoiceEndpointsPdf, AnInvoiceBeyondThePrintedLimitIsRefusedBeforePrinting) {
  TestServer server;
  const Api a(server.Port());
  auto withLines = [&](int count, const std::string& number) {
    json invoice = SampleInvoice(number);
    invoice["items"] = json::array();
    for (int i = 0; i < count; ++i)
      invoice["items"].push_back(SampleLine("Usługa " + std::to_string(i % 50)));
    return a.Create("invoice", invoice);
  };
  const json largest = withLines(3000, "P/1/2025");
  const json over = withLines(3001, "P/2/2025");

  ApiResult refused = a.Get("/api/v1/invoice/" + over["ID"].dump() + "/pdf");
  EXPECT_EQ(refused.status, 422) << refused.text;
  EXPECT_EQ(refused.json.value("message", ""),
            "Faktura jest za duża do wydruku: PDF powstaje dla faktur do 3000 pozycji.");
  // Within the limit the request reaches the printing: here no browser is attached to print with.
  ApiResult printed = a.Get("/api/v1/invoice/" + largest["ID"].dump() + "/pdf");
  EXPECT_EQ(printed.status, 503) << printed.text;
  EXPECT_NE(printed.json.value("message", "").find("no browser is attached"), std::string::npos)
      << printed.text;
}

}  // namespace
}  // namespace quorvex::testing
