#pragma once
// The rule engine the generic handlers check records with. The program hands over its own engine (with
// its rules and type functions) at start-up, before the server listens; until then the engine with the
// built-in rules only is used.

#include <any>
#include <vector>

#include "platform/validation/report.h"
#include "platform/validation/validator.h"

namespace quorvex::controllers {

// Makes `engine` the one records are checked with; it must outlive every request.
void UseValidator(const validation::Validator& engine);
const validation::Validator& RecordValidator();

template <storage::DescribedRecord R>
std::vector<validation::ErrorResponse> ValidateRecord(const R& record, const std::any& context = {}) {
  return validation::ValidateStruct(RecordValidator(), record, context);
}

}  // namespace quorvex::controllers
