#pragma once
// The answers of the JSON API: one flat object with "data", "years", "message", "errors", "status" or
// "error", sent as "application/json", and the two plain-text 404 answers.

#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/context.h"
#include "platform/storage/unreadable.h"
#include "platform/validation/report.h"

namespace quorvex::controllers {

inline constexpr const char* kRecordNotFound = "record not found";
inline constexpr const char* kNoRecordAffected = "No record affected.";

// A request refused before it reached its handler's own checks (a value that does not decode into its
// field); the error handler answers it as SendValidationReport does.
class InvalidRequest : public std::runtime_error {
 public:
  explicit InvalidRequest(std::vector<validation::ErrorResponse> report)
      : std::runtime_error("data validation error"), report_(std::move(report)) {}
  const std::vector<validation::ErrorResponse>& Report() const { return report_; }

 private:
  std::vector<validation::ErrorResponse> report_;
};

// The body of SendValidationReport.
nlohmann::json ValidationReportBody(const std::vector<validation::ErrorResponse>& report);

// 200 {"data": data}
void SendData(http::Context& ctx, const nlohmann::json& data);
// 200 with the answer object, plus "unreadable": [{"table", "id", "message"}] naming the rows that were
// left out of the list because they cannot be read (nothing added when there are none).
void SendList(http::Context& ctx, nlohmann::json answer,
              const std::vector<storage::UnreadableRow>& unreadable);
// The same with one more key, "data", whose value is JSON text written by the caller (a long list,
// written without building a JSON tree).
void SendList(http::Context& ctx, std::string dataJson, nlohmann::json answer,
              const std::vector<storage::UnreadableRow>& unreadable);
// 400 {"message": "data validation error", "errors": report}
void SendValidationReport(http::Context& ctx, const std::vector<validation::ErrorResponse>& report);
// 400 {"status": text} — the refusals of the look-ups.
void SendStatusText(http::Context& ctx, const std::string& text);
// 400 {"status": {"message": ...}}: a read failed. A refused sort or year value is named; a database
// that cannot serve gets SendUnavailable's 503; any other failure is logged and described only as
// "storage failure".
void SendReadFailure(http::Context& ctx, const std::exception& failure);
// 503 {"message": text in the user's language} when the failure says that the database cannot serve
// at all (disk full, read-only, damaged, unreachable); returns false, answering nothing, otherwise.
bool SendUnavailable(http::Context& ctx, const std::exception& failure);
// 400 {"message": "data validation error", "errors": [{"field", "validation", "value", "message"}]}
// for a body that does not decode: the field as given, the validation the refusal's kind ("numeric",
// "date", "type", "utf8", "depth", "json").
void SendBindFailure(http::Context& ctx, const std::string& field, const std::string& kind,
                     const std::string& message);
// The user's language from the settings cache ("pl" before the settings are read).
std::string UserLanguage();

// 404 with a plain-text body.
void SendPlainNotFound(http::Context& ctx, const std::string& text);

// Logs that a body could not be bound to the record: the record, the field (when one) and the kind of
// the refusal, never the failure's text, which may quote the body (a token, a customer's data).
void ReportBindFailure(std::string_view record, std::string_view field, std::string_view kind);

}  // namespace quorvex::controllers
