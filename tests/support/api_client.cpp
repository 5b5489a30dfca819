/*
 * Turns API calls into HTTP requests to the server on port_ and packs the answers into ApiResult.
 * Get, Post, PostRaw, Put and Delete end in send, which makes the exchange through the HTTP
 * client's Send and parses the body. They hand back any status for the test to judge; Create alone
 * expects 200. The sample functions build bodies whose numbers travel as strings.
 */
#include "support/api_client.h"

#include <gtest/gtest.h>

namespace quorvex::testing {

ApiResult Api::send(const HttpRequest& request) const {
  HttpResult res = Send(port_, request);
  ApiResult out;
  out.status = res.status;
  out.contentType = res.Header("Content-Type");
  out.text = res.body;
  // The match is exact, so "application/json; charset=utf-8" leaves json null. With exceptions
  // turned off, malformed JSON gives a discarded value instead of throwing.
  if (out.contentType == "application/json") out.json = nlohmann::json::parse(res.body, nullptr, false);
  return out;
}

ApiResult Api::Get(const std::string& target) const {
  HttpRequest request;
  request.target = target;
  return send(request);
}

ApiResult Api::Post(const std::string& target, const nlohmann::json& body) const {
  return PostRaw(target, "application/json", body.dump());
}

ApiResult Api::PostRaw(const std::string& target, const std::string& contentType,
                       const std::string& body) const {
  HttpRequest request;
  request.method = "POST";
  request.target = target;
  request.headers = {{"Content-Type", contentType}};
  request.body = body;
  return send(request);
}

ApiResult Api::Delete(const std::string& target) const {
  HttpRequest request;
  request.method = "DELETE";
  request.target = target;
  return send(request);
}

ApiResult Api::Put(const std::string& target, const nlohmann::json& body) const {
  HttpRequest request;
  request.method = "PUT";
  request.target = target;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = body.dump();
  return send(request);
}

nlohmann::json Api::Create(const std::string& group, const nlohmann::json& body) const {
  ApiResult res = Post("/api/v1/" + group, body);
  EXPECT_EQ(res.status, 200) << group << " " << body.dump() << " → " << res.text;
  // EXPECT_EQ records the failure but lets the test run on, so this line must cope with any
  // answer: a body that is not an object gives null, and so does an object without "data", because
  // operator[] inserts a null there.
  return res.json.is_object() ? res.json["data"] : nlohmann::json();
}

nlohmann::json SampleInvoice(const std::string& number, const std::string& date) {
  return {
      {"invoice_vat", "true"},
      {"invoice_date", date},
      {"sell_date", date},
      {"invoice_town", "Kraków"},
      {"invoice_number", number},
      {"c_name", "Buyer Sp. z o.o."},
      {"c_postcode", "00-001"},
      {"c_town", "Warszawa"},
      {"c_address_1", "Polna 1"},
      {"c_nip", "5260250274"},
      {"me_name", "Seller"},
      {"me_postcode", "30-001"},
      {"me_town", "Kraków"},
      {"me_address_1", "Długa 2"},
      {"me_nip", "7251801126"},
      {"payment_type", "2"},
      {"due_payment_days", "14"},
      {"annotation", "Thank you"},
      {"items", nlohmann::json::array({SampleLine("Śruba M6", "2", "10.10")})},
  };
}

nlohmann::json SampleLine(const std::string& name, const std::string& quantity, const std::string& price,
                          const std::string& vatRate) {
  return {{"product_name", name}, {"unit", "szt"}, {"quantity", quantity},
          {"price", price},       {"zw", false},   {"vat_rate", vatRate}};
}

}  // namespace quorvex::testing
