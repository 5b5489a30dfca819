#pragma once
// The answers of the JSON API: one flat object with "data", "years", "message", "errors", "status" or
// "error", sent as "application/json", and the two plain-text 404 answers.

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/context.h"
#include "utils/Validator.h"

namespace quorvex::controllers {

inline constexpr const char* kRecordNotFound = "record not found";
inline constexpr const char* kNoRecordAffected = "No record affected.";

// A request refused before it reached its handler's own checks (a value that does not decode into its
// field); the error handler answers it as SendValidationReport does.
class InvalidRequest : public std::runtime_error {
 public:
  explicit InvalidRequest(std::vector<utils::ErrorResponse> report)
      : std::runtime_error("data validation error"), report_(std::move(report)) {}
  const std::vector<utils::ErrorResponse>& Report() const { return report_; }

 private:
  std::vector<utils::ErrorResponse> report_;
};

// The body of SendValidationReport.
nlohmann::json ValidationReportBody(const std::vector<utils::ErrorResponse>& report);

// 200 {"data": data}
void SendData(http::Context& ctx, const nlohmann::json& data);
// 400 {"message": "data validation error", "errors": report}
void SendValidationReport(http::Context& ctx, const std::vector<utils::ErrorResponse>& report);
// 400 {"status": text} — the refusals of the look-ups.
void SendStatusText(http::Context& ctx, const std::string& text);
// 400 {"status": {"message": ...}}: a read failed. A refused sort or year value is named; any other
// failure is logged and described only as "storage failure".
void SendReadFailure(http::Context& ctx, const std::exception& failure);
// 404 with a plain-text body.
void SendPlainNotFound(http::Context& ctx, const std::string& text);

// Writes a failure's text as one line on the error output (a body that could not be bound).
void ReportBindFailure(const std::exception& failure);

// Logs a request body as one line (line breaks become blanks).
void LogBody(const std::string& body);

}  // namespace quorvex::controllers
