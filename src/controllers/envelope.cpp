#include "controllers/envelope.h"

#include <cstdio>

#include "platform/storage/list_query.h"
#include "utils/log.h"

namespace quorvex::controllers {

void SendData(http::Context& ctx, const nlohmann::json& data) {
  ctx.Status(200).SendJSON(nlohmann::json{{"data", data}}.dump());
}

nlohmann::json ValidationReportBody(const std::vector<utils::ErrorResponse>& report) {
  return nlohmann::json{{"message", "data validation error"}, {"errors", report}};
}

void SendValidationReport(http::Context& ctx, const std::vector<utils::ErrorResponse>& report) {
  ctx.Status(400).SendJSON(ValidationReportBody(report).dump());
}

void SendStatusText(http::Context& ctx, const std::string& text) {
  ctx.Status(400).SendJSON(nlohmann::json{{"status", text}}.dump());
}

void SendReadFailure(http::Context& ctx, const std::exception& failure) {
  std::string message = "storage failure";
  if (dynamic_cast<const storage::ListQueryError*>(&failure) != nullptr) {
    message = failure.what();
  } else {
    LogLine(failure.what());
  }
  ctx.Status(400).SendJSON(nlohmann::json{{"status", {{"message", message}}}}.dump());
}

void SendPlainNotFound(http::Context& ctx, const std::string& text) { ctx.Status(404).SendString(text); }

void ReportBindFailure(const std::exception& failure) {
  const std::string line = std::string(failure.what()) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void LogBody(const std::string& body) {
  std::string line = body;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  LogLine(line);
}

}  // namespace quorvex::controllers
