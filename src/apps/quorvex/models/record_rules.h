#pragma once
// The program's record rules: one rule engine shared by all requests, holding the built-in rules, the
// program's rules and the type functions for dates and decimals; ValidateStruct turns its failures
// into the report the API sends back.

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "platform/money/decimal.h"
#include "platform/validation/report.h"
#include "platform/validation/validator.h"
#include "utils/log.h"

namespace quorvex::models {

class CustomDate;
using validation::ErrorResponse;

// The program-wide engine, built with its rules and type functions on first use (start-up calls it
// before the server listens) and handed to the generic handlers (controllers::UseValidator);
// read-only afterwards.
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
// number, blanks around the numbers not counting. Reads through the storage::Connection* handed over as the
// check's context (an open write transaction), or through a connection of its own when there is none.
bool UniqueInvoiceNumberByYear(const validation::FieldLevel& fl);

// The amount rules, on numbers, decimals and numeric text, each against the decimal parameter:
// "amount_gt" (above), "amount_gte" (at least), "amount_lt" (below), "amount_lte" (at most); and
// "decimals=N", at most N decimal places. Text that is not a number fails them.
bool AmountGt(const validation::FieldLevel& fl);
bool AmountGte(const validation::FieldLevel& fl);
bool AmountLt(const validation::FieldLevel& fl);
bool AmountLte(const validation::FieldLevel& fl);
bool Decimals(const validation::FieldLevel& fl);

// Checks the record with the program's engine (see validation::ValidateStruct). The context reaches
// the rules (see UniqueInvoiceNumberByYear).
template <storage::DescribedRecord R>
std::vector<ErrorResponse> ValidateStruct(const R& record, const std::any& context = {}) {
  return validation::ValidateStruct(ProgramValidator(), record, context);
}

}  // namespace quorvex::models
