#pragma once
// What the API reports of a record that fails its rules: one entry per failed rule, with the field's
// path, the rule's name and the rule's parameter (never the value sent).

#include <any>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/validation/texts.h"
#include "platform/validation/validator.h"
#include "utils/log.h"

namespace quorvex::storage {
class Connection;
}

namespace quorvex::validation {

// One failed rule as the API reports it.
struct ErrorResponse {
  std::string Field;       // the path: "Invoice.Items[0].ProductName"
  std::string Validation;  // the rule's name: "required"
  std::string Value;       // the rule's parameter as written ("3" for "min=3"), never the value sent

  bool operator==(const ErrorResponse&) const = default;
};

// {"field": ..., "validation": ..., "value": ...}
void to_json(nlohmann::json& j, const ErrorResponse& e);

// A record refused by a check made inside its write, where the rules could not see it (a hook that
// finds what the stored rows forbid); answered as the validation report, and the write rolls back.
class Refused : public std::runtime_error {
 public:
  explicit Refused(std::vector<ErrorResponse> report)
      : std::runtime_error("data validation error"), report_(std::move(report)) {}
  const std::vector<ErrorResponse>& Report() const { return report_; }

 private:
  std::vector<ErrorResponse> report_;
};

// Checks the record with the engine, then the character and length rules of every text
// (validation/texts.h), then the checks a record makes over several of its fields
// (CheckLines, when it has them), then, when the context is the write's storage::Connection*, the
// checks against the stored rows (CheckStored, when it has them); for each failure, in field order,
// logs the field's own name and reports its path, rule and parameter. Empty when the record is valid.
// The context reaches the rules.
template <storage::DescribedRecord R>
std::vector<ErrorResponse> ValidateStruct(const Validator& engine, const R& record,
                                          const std::any& context = {}) {
  std::vector<ErrorResponse> report;
  auto failures = engine.Struct(record, context);
  CheckTexts(record, std::string(storage::RecordName<R>()), failures);
  if constexpr (requires { record.CheckLines(); }) {
    for (auto& failure : record.CheckLines()) failures.push_back(std::move(failure));
  }
  if constexpr (requires(storage::Connection & c) { record.CheckStored(c); }) {
    if (const auto* tx = std::any_cast<storage::Connection*>(&context); tx != nullptr && *tx != nullptr) {
      for (auto& failure : record.CheckStored(**tx)) failures.push_back(std::move(failure));
    }
  }
  for (auto& failure : failures) {
    LogLine(failure.field);
    report.push_back(
        ErrorResponse{std::move(failure.path), std::move(failure.rule), std::move(failure.param)});
  }
  return report;
}

}  // namespace quorvex::validation
