/*
 * Takes a correction request from JSON to a stored invoice. The path's id and the shape of the
 * body are settled first, then the request's own fields are read into a CorrectionRequest that
 * also carries the whole body for the model. Errors found while reading end the request before the
 * model is called; the model adds its own to the same report.
 */
#include "apps/quorvex/controllers/InvoiceCorrection.h"

#include <regex>

#include "apps/quorvex/ksef/export.h"
#include "apps/quorvex/models/correction.h"
#include "controllers/generic.h"
#include "utils/text/whole_number.h"

namespace quorvex::program {

namespace {

// Zero and negative numbers are dropped before the cast, which would otherwise turn -1 into a huge
// unsigned id.
std::optional<uint64_t> pathId(const http::Context& ctx) {
  const auto id = utils::ParseWholeNumber(ctx.Param("id"));
  if (!id || *id <= 0) return std::nullopt;
  return static_cast<uint64_t>(*id);
}

// The request's own fields; the lines and the buyer's data are read by the model.
models::CorrectionRequest readRequest(const nlohmann::json& body,
                                      std::vector<validation::ErrorResponse>& report) {
  models::CorrectionRequest request;
  request.Changes = body;
  // A null counts as a field left out, here and for the two fields below.
  if (auto reason = body.find("reason"); reason != body.end() && !reason->is_null()) {
    if (reason->is_string()) {
      request.Reason = reason->get<std::string>();
    } else {
      report.push_back({"Correction.Reason", "type", ""});
    }
  }
  if (auto type = body.find("correction_type"); type != body.end() && !type->is_null()) {
    // At most three digits, so std::stoll cannot overflow. The text "2" gives 2, while "1234" and
    // the number 2.5 are reported. The range is not tested here: 7 passes on to the model.
    static const std::regex digit("[0-9]{1,3}");
    if (type->is_number_integer()) {
      request.Type = type->get<int64_t>();
    } else if (type->is_string() && std::regex_match(type->get<std::string>(), digit)) {
      request.Type = std::stoll(type->get<std::string>());
    } else {
      report.push_back({"Correction.CorrectionType", "oneof", "1 2 3"});
    }
  }
  if (auto date = body.find("invoice_date"); date != body.end() && !date->is_null()) {
    try {
      // Thrown only to reach the catch below, so a date that is not a text and one that does not
      // parse give the same report entry.
      if (!date->is_string()) throw std::runtime_error("not a text");
      request.InvoiceDate = models::CustomDate::Parse(date->get<std::string>());
    } catch (const std::exception&) {
      report.push_back({"Correction.InvoiceDate", "date", "YYYY-MM-DD"});
    }
  }
  return request;
}

}  // namespace

void InvoiceCorrection(http::Context& ctx) {
  const auto id = pathId(ctx);
  if (!id) {
    controllers::SendPlainNotFound(ctx, controllers::kRecordNotFound);
    return;
  }
  // With exceptions turned off, malformed JSON gives a discarded value, which is not an object and
  // so fails the same test as an array or a bare number.
  const nlohmann::json body = nlohmann::json::parse(ctx.Req().body, nullptr, false);
  if (!body.is_object()) {
    controllers::SendValidationReport(ctx, {validation::ErrorResponse{"Correction", "json", ""}});
    return;
  }
  std::vector<validation::ErrorResponse> report;
  const models::CorrectionRequest request = readRequest(body, report);
  if (!report.empty()) {
    controllers::SendValidationReport(ctx, report);
    return;
  }
  try {
    std::optional<models::Invoice> correction = models::CreateCorrection(
        initializers::DB(), *id, request, report, ksef::KeepIssuedDocuments(ksef::CurrentDocumentOptions()));
    if (!correction) {
      controllers::SendValidationReport(ctx, report);
      return;
    }
    controllers::SendData(ctx, *correction);
  } catch (const storage::RecordNotFound&) {
    controllers::SendPlainNotFound(ctx, controllers::kRecordNotFound);
  }
}

}  // namespace quorvex::program
