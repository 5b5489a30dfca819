// Request binding without a server: content types, form and XML fields into described records.
#include "platform/http/binding.h"

#include <gtest/gtest.h>

#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/product.h"

namespace quorvex::http {
namespace {

Request request(const std::string& contentType, const std::string& body) {
  Request req;
  req.method = "POST";
  if (!contentType.empty()) req.headers.Set("Content-Type", contentType);
  req.body = body;
  return req;
}

TEST(Binding, KindByContentType) {
  const std::pair<const char*, std::optional<BodyKind>> cases[] = {
      {"application/json", BodyKind::JSON},
      {"application/json; charset=utf-8", BodyKind::JSON},
      {"Application/JSON", BodyKind::JSON},
      {"application/problem+json", BodyKind::JSON},
      {"application/xml", BodyKind::XML},
      {"text/xml; charset=utf-8", BodyKind::XML},
      {"application/x-www-form-urlencoded", BodyKind::Form},
      {"multipart/form-data; boundary=x", BodyKind::Multipart},
      {"", std::nullopt},
      {"text/plain", std::nullopt},
      {"application/octet-stream", std::nullopt},
      {"text/json", std::nullopt},
  };
  for (auto [type, kind] : cases) {
    if (kind) {
      EXPECT_EQ(BodyKindOf(request(type, "")), *kind) << type;
    } else {
      try {
        BodyKindOf(request(type, ""));
        ADD_FAILURE() << type;
      } catch (const HttpError& e) {
        EXPECT_EQ(e.Status(), 422) << type;
        EXPECT_STREQ(e.what(), "Unprocessable Entity");
      }
    }
  }
}

TEST(Binding, FormFieldsReadAsTheirTypes) {
  models::Invoice invoice;
  BindTextFields({{"invoice_vat", "true"},
                  {"invoice_date", "2025-03-05"},
                  {"INVOICE_NUMBER", "FV/1"},
                  {"payment_type", "2"},
                  {"due_payment_days", ""},
                  {"c_natural_person", "on"},
                  {"items.1.product_name", "Second"},
                  {"items.0.product_name", "First"},
                  {"items.0.quantity", "1.5"},
                  {"items.0.price", "12.50"},
                  {"items.1.zw", "1"}},
                 invoice);
  EXPECT_EQ(invoice.InvoiceVat, true);
  EXPECT_EQ(invoice.InvoiceDate.Text(), "2025-03-05");
  EXPECT_EQ(invoice.InvoiceNumber, "FV/1");
  EXPECT_EQ(invoice.PaymentType, 2);
  EXPECT_FALSE(invoice.DuePaymentDays.has_value());
  EXPECT_TRUE(invoice.CNaturalPerson);
  ASSERT_EQ(invoice.Items.size(), 2u);
  EXPECT_EQ(invoice.Items[0].ProductName, "First");
  EXPECT_EQ(invoice.Items[0].Quantity, 1.5f);
  EXPECT_EQ(invoice.Items[0].Price.String(), "12.5");
  EXPECT_EQ(invoice.Items[1].ProductName, "Second");
  EXPECT_TRUE(invoice.Items[1].Zw);
}

TEST(Binding, RefusedFormValues) {
  const std::vector<std::pair<std::string, std::string>> refused[] = {
      {{"payment_type", "two"}},       {{"payment_type", "2.5"}},
      {{"invoice_vat", "yes please"}}, {{"invoice_date", "05.03.2025"}},
      {{"items.x.product_name", "A"}}, {{"items.99999.product_name", "A"}},
      {{"subtotal", "1,5"}},
  };
  for (const auto& fields : refused) {
    models::Invoice invoice;
    EXPECT_THROW(BindTextFields(fields, invoice), BindError) << fields[0].first << "=" << fields[0].second;
  }
}

TEST(Binding, XMLElementsAndRepeatedLists) {
  models::Invoice invoice;
  BindBody(request("application/xml",
                   "<?xml version=\"1.0\"?><invoice><invoice_number>X &amp; Y</invoice_number>"
                   "<items><product_name>A</product_name><quantity>2</quantity></items>"
                   "<items><product_name>B</product_name></items></invoice>"),
           invoice);
  EXPECT_EQ(invoice.InvoiceNumber, "X & Y");
  ASSERT_EQ(invoice.Items.size(), 2u);
  EXPECT_EQ(invoice.Items[0].Quantity, 2.0f);
  EXPECT_EQ(invoice.Items[1].ProductName, "B");

  models::Product product;
  EXPECT_THROW(BindBody(request("application/xml", "<product><name>A</product>"), product), BindError);
  EXPECT_THROW(BindBody(request("application/xml", ""), product), BindError);
  EXPECT_THROW(BindBody(request("application/json", "[1,2]"), product), BindError);
  EXPECT_THROW(BindBody(request("application/json", R"({"vat_rate": 23})"), product), BindError);
  BindBody(request("application/json", R"({"vat_rate": "23", "price": 1.25})"), product);
  EXPECT_EQ(product.VatRate, 23.0f);
  EXPECT_EQ(product.Price.String(), "1.25");
}

// What a refusal names: the path of member names below the record (empty for the whole body) and the
// kind of refusal.
std::pair<std::string, std::string> refusalOf(const std::string& type, const std::string& body) {
  models::Invoice invoice;
  try {
    BindBody(request(type, body), invoice);
  } catch (const BindError& e) {
    return {e.Field(), e.Kind()};
  }
  return {"accepted", ""};
}

TEST(Binding, RefusalsNameTheFieldAndTheKind) {
  const std::string json = "application/json";
  const std::string form = "application/x-www-form-urlencoded";
  const std::tuple<std::string, std::string, std::string, std::string> cases[] = {
      {json, std::string(65, '[') + std::string(65, ']'), "", "depth"},
      {json, R"({"annotation": ")" + std::string(100, '[') + R"("})", "accepted", ""},  // brackets in text
      {json, "{\"annotation\": \"\xFF\"}", "", "utf8"},
      {json, R"({"annotation": "\ud800"})", "", "json"},
      {json, "{\"annotation\": ", "", "json"},
      {json, R"({"subtotal": "1e15"})", "Subtotal", "numeric"},
      {json, R"({"subtotal": "999999999999999.5"})", "accepted", ""},
      {json, R"({"subtotal": "0.000000000000000000001"})", "Subtotal", "numeric"},
      {json, R"({"subtotal": 1e300})", "Subtotal", "numeric"},
      {json, R"({"items": [{}, {"quantity": "1e39"}]})", "Items[1].Quantity", "numeric"},
      {json, R"({"items": [{"price": "-1e16"}]})", "Items[0].Price", "numeric"},
      {json, R"({"invoice_date": "9999-12-31"})", "InvoiceDate", "date"},
      {json, R"({"invoice_date": "2099-12-31"})", "accepted", ""},
      {form, "items.0.quantity=inf", "Items[0].Quantity", "numeric"},
      {form, "items.0.quantity=nan", "Items[0].Quantity", "numeric"},
      {form, "items.0.quantity=1e300", "Items[0].Quantity", "numeric"},
      {form, "subtotal=1e400", "Subtotal", "numeric"},
      {form, "invoice_date=1899-12-31", "InvoiceDate", "date"},
      {form, "c_name=%C3%28", "", "utf8"},
      {form, "c_name=%C5%81%C3%B3d%C5%BA", "accepted", ""},
  };
  for (const auto& [type, body, field, kind] : cases) {
    EXPECT_EQ(refusalOf(type, body), std::make_pair(field, kind)) << type << " " << body;
  }
}

}  // namespace
}  // namespace quorvex::http
