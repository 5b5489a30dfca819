#pragma once
// Calls of the JSON API for the tests: JSON in, status and parsed JSON (or plain text) out.

#include <nlohmann/json.hpp>
#include <string>

#include "support/http_client.h"

namespace quorvex::testing {

struct ApiResult {
  int status = 0;
  std::string contentType;
  std::string text;     // the body as sent
  nlohmann::json json;  // the body parsed, null when it is not JSON
};

class Api {
 public:
  explicit Api(unsigned short port) : port_(port) {}
  ApiResult Get(const std::string& target) const;
  ApiResult Post(const std::string& target, const nlohmann::json& body) const;
  // A body of any content type.
  ApiResult PostRaw(const std::string& target, const std::string& contentType, const std::string& body) const;
  ApiResult Delete(const std::string& target) const;
  ApiResult Put(const std::string& target, const nlohmann::json& body) const;

  // Creates a record through POST and returns it as answered; fails the test unless it answered 200.
  nlohmann::json Create(const std::string& group, const nlohmann::json& body) const;

 private:
  ApiResult send(const HttpRequest& request) const;
  unsigned short port_;
};

// A valid VAT invoice of 2025 with one line, under the given number.
nlohmann::json SampleInvoice(const std::string& number, const std::string& date = "2025-03-05");
// One invoice line.
nlohmann::json SampleLine(const std::string& name, const std::string& quantity = "1",
                          const std::string& price = "10", const std::string& vatRate = "23");

}  // namespace quorvex::testing
