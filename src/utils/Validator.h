#pragma once
// The program's validation: one rule engine shared by all requests, holding the built-in rules, the
// program's three rules and the type functions for dates and decimals; ValidateStruct turns its
// failures into the report the API sends back.

#include <any>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/money/decimal.h"
#include "platform/validation/validator.h"
#include "utils/log.h"

namespace quorvex::models {
class CustomDate;
}

namespace quorvex::utils {

// One failed rule as the API reports it.
struct ErrorResponse {
  std::string Field;       // the path: "Invoice.Items[0].ProductName"
  std::string Validation;  // the rule's name: "required"
  std::string Value;       // the rule's parameter as written ("3" for "min=3"), never the value sent

  bool operator==(const ErrorResponse&) const = default;
};

// {"field": ..., "validation": ..., "value": ...}
void to_json(nlohmann::json& j, const ErrorResponse& e);

// The program-wide engine, built with its rules and type functions on first use (start-up calls it
// before the server listens); read-only afterwards.
const validation::Validator& ProgramValidator();

// Type function of dates: nothing for an absent date, else the text of its full moment.
std::optional<std::string> ValidateValuer(const models::CustomDate& date);
// Type function of decimals: nothing for a decimal never set, else its text form (zero included).
std::optional<std::string> ValidateDecimalValuer(const money::Decimal& amount);

// Rule "duepaymentdays": with PaymentType text "1" or "2", DuePaymentDays must be present.
bool validateDuePaymentDays(const validation::FieldLevel& fl);
// Rule "required_if_true_ptrbool=Other": when the optional boolean Other holds true, the field must
// not be blank.
bool validateRequiredIfTruePtrBool(const validation::FieldLevel& fl);
// Rule "unique_invoice_number_by_year": no other live invoice of the same year of issue has this
// number, blanks around the numbers not counting. Reads through the storage::Connection* handed over as the check's context (an open write
// transaction), or through a connection of its own when there is none.
bool UniqueInvoiceNumberByYear(const validation::FieldLevel& fl);

// The amount rules, on numbers, decimals and numeric text, each against the decimal parameter:
// "amount_gt" (above), "amount_gte" (at least), "amount_lt" (below), "amount_lte" (at most); and
// "decimals=N", at most N decimal places. Text that is not a number fails them.
bool AmountGt(const validation::FieldLevel& fl);
bool AmountGte(const validation::FieldLevel& fl);
bool AmountLt(const validation::FieldLevel& fl);
bool AmountLte(const validation::FieldLevel& fl);
bool Decimals(const validation::FieldLevel& fl);

// Checks the record, then the checks a record makes over several of its fields (CheckLines, when it
// has them); for each failure, in field order, logs the field's own name and reports its path, rule
// and parameter. Empty when the record is valid. The context reaches the rules (see
// UniqueInvoiceNumberByYear).
template <storage::DescribedRecord R>
std::vector<ErrorResponse> ValidateStruct(R record, const std::any& context = {}) {
  std::vector<ErrorResponse> report;
  auto failures = ProgramValidator().Struct(record, context);
  if constexpr (requires { record.CheckLines(); }) {
    for (auto& failure : record.CheckLines()) failures.push_back(std::move(failure));
  }
  for (auto& failure : failures) {
    LogLine(failure.field);
    report.push_back(ErrorResponse{std::move(failure.path), std::move(failure.rule), std::move(failure.param)});
  }
  return report;
}

}  // namespace quorvex::utils
