/*
 * Holds the checks that validation rules name, and builds the one validator that runs them.
 * ProgramValidator registers each check under its rule name on first use and hands the engine to
 * the controllers. A check receives the field, may look at its siblings through the parent or at
 * the rule's parameter, and answers true to pass. Amount checks first turn the value into an exact
 * decimal through decimalOf, so limits are not blurred by floating point. The invoice number check
 * also reads the database.
 */
#include "apps/quorvex/models/record_rules.h"

#include "apps/quorvex/ksef/buyer.h"
#include "apps/quorvex/models/customDate.h"
#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/invoice_queries.h"
#include "apps/quorvex/models/mail_rules.h"
#include "apps/quorvex/models/numbering.h"
#include "apps/quorvex/models/profile.h"
#include "apps/quorvex/models/vat_rates.h"
#include "controllers/record_validation.h"
#include "initializers/database.h"
#include "platform/validation/rules.h"

namespace quorvex::models {

// An unset date yields nothing instead of some default moment, so it can be told from a real one.
std::optional<std::string> ValidateValuer(const CustomDate& date) {
  if (!date.IsSet()) return std::nullopt;
  return storage::MomentText(date.Moment());
}

// The amount is handed over as decimal text, which decimalOf can turn back without losing digits.
// Unset yields nothing and so stays distinct from a zero amount.
std::optional<std::string> ValidateDecimalValuer(const money::Decimal& amount) {
  if (!amount.IsSet()) return std::nullopt;
  return amount.String();
}

// Payment types "1" and "2" need a number of days; with another type, or one that is not text, the
// check passes. Type "1" without days fails, type "3" without days passes.
bool validateDuePaymentDays(const validation::FieldLevel& fl) {
  using Kind = validation::Value::Kind;
  if (fl.Parent() == nullptr) return true;
  const auto paymentType = fl.Parent()->Field("PaymentType");
  if (!paymentType || paymentType->kind != Kind::Text) return true;
  if (paymentType->text != "1" && paymentType->text != "2") return true;
  const auto days = fl.Parent()->Field("DuePaymentDays");
  // Only presence is checked, so 0 days is enough.
  return days && days->kind != Kind::Nil && days->kind != Kind::Absent;
}

// The parameter names a sibling flag, and the field must be non-blank only when that flag is true.
// Unlike the check above, a missing parent fails.
bool validateRequiredIfTruePtrBool(const validation::FieldLevel& fl) {
  using Kind = validation::Value::Kind;
  if (fl.Parent() == nullptr) {
    LogLine("structVal is not valid");
    return false;
  }
  const auto other = fl.Parent()->Field(fl.Param());
  // The flag must be an optional one holding true: a plain bool, an absent flag and false all
  // leave the field free to be blank.
  if (!other || !other->optional || other->kind != Kind::Bool || !other->b) return true;
  const std::string text = fl.Field().String();
  const auto first = text.find_first_not_of(" \t\n\v\f\r");
  return first != std::string::npos;
}

bool UniqueInvoiceNumberByYear(const validation::FieldLevel& fl) {
  const Invoice* invoice = fl.Parent() != nullptr ? fl.Parent()->As<Invoice>() : nullptr;
  if (invoice == nullptr) {
    LogLine("unique_invoice_number_by_year: not an invoice");
    return false;
  }
  // Without a date there is no year to compare; the date's own "required" reports the invoice.
  if (!invoice->InvoiceDate.IsSet()) return true;
  try {
    const std::string& number = fl.Field().text;
    const int year = invoice->InvoiceDate.Year();
    // The pointer form of any_cast gives null instead of throwing when the context holds something
    // else. The caller's transaction is preferred because a separate connection would not see its
    // uncommitted invoices.
    if (const auto* tx = std::any_cast<storage::Connection*>(&fl.Context());
        tx != nullptr && *tx != nullptr) {
      // The invoice's own ID goes along so that saving it again can be told from a clash with
      // another invoice.
      return !NumberTakenInYear(**tx, invoice->ID, number, year);
    }
    storage::Connection connection = initializers::DB().Acquire();
    return !NumberTakenInYear(connection, invoice->ID, number, year);
  } catch (const std::exception& e) {
    LogLine(e.what());
    return false;  // a failed read does not pass the number
  }
}

namespace {

// The field's value as an exact decimal: numbers by their shortest text, text as written.
std::optional<money::Decimal> decimalOf(const validation::Value& v) {
  using Kind = validation::Value::Kind;
  try {
    switch (v.kind) {
      case Kind::Int:
        return money::Decimal::FromInt(v.i);
      case Kind::Uint:
        return money::Decimal::FromString(std::to_string(v.u));
      case Kind::Float:
        return money::Decimal::FromDouble(v.f);
      case Kind::Text:
        if (!validation::IsNumericText(v.text)) return std::nullopt;
        return money::Decimal::FromString(v.text);
      default:
        return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;  // not finite, or not a number
  }
}

// Cmp answers negative, zero or positive, and `compare` decides which of these pass. A value that
// is not a number fails whichever comparison is asked for.
template <class Compare>
bool compareAmount(const validation::FieldLevel& fl, Compare compare) {
  const auto value = decimalOf(fl.Field());
  if (!value) return false;
  // The bound is parsed outside decimalOf's try, so a malformed rule parameter is not silently
  // taken for a bad value.
  const money::Decimal bound = money::Decimal::FromString(fl.Param());
  return compare(value->Cmp(bound));
}

// The seller's profile: a NIP and an account whose check digits are right, a usable numbering
// pattern, a payment type of the invoice form and a number of days to pay of at most a year.
// A blank NIP passes "nip": whether one is needed is the "required" rules' concern.
bool validateNip(const validation::FieldLevel& fl) {
  const std::string& text = fl.Field().text;
  if (text.find_first_not_of(" \t\n\v\f\r") == std::string::npos) return true;
  return CheckedNip(text).has_value();
}
// The buyer's number fits the kind of buyer that it and the invoice's country make (ksef/buyer.h).
bool validateBuyerNip(const validation::FieldLevel& fl) {
  const auto country = fl.Parent() != nullptr ? fl.Parent()->Field("CCountry") : std::nullopt;
  // An invoice without a country field is treated as having an empty country, not refused here.
  return ksef::IdentifyBuyer(fl.Field().text, country ? country->text : std::string()).has_value();
}
bool validateBankAccount(const validation::FieldLevel& fl) {
  return CheckedAccount(fl.Field().text).has_value();
}
// A blank register number passes: the fields are for those who have one.
bool blankOr(const validation::FieldLevel& fl, std::optional<std::string> (*check)(std::string_view)) {
  const std::string& text = fl.Field().text;
  if (text.find_first_not_of(" \t\n\v\f\r") == std::string::npos) return true;
  // Only whether the check yields a result matters; the text it returns is dropped and the record
  // keeps what was typed.
  return check(text).has_value();
}
bool validateRegon(const validation::FieldLevel& fl) { return blankOr(fl, CheckedRegon); }
bool validateKrs(const validation::FieldLevel& fl) { return blankOr(fl, CheckedKrs); }
bool validateBdo(const validation::FieldLevel& fl) { return blankOr(fl, CheckedBdo); }
bool validateExemptionKind(const validation::FieldLevel& fl) {
  const std::string& t = fl.Field().text;
  return t == "A" || t == "B" || t == "C";
}
bool validateKsefEnvironment(const validation::FieldLevel& fl) {
  const std::string& t = fl.Field().text;
  return t == "test" || t == "demo" || t == "production";
}
bool validateKsefAuth(const validation::FieldLevel& fl) {
  const std::string& t = fl.Field().text;
  return t == "token" || t == "certificate";
}
bool validateNumbering(const validation::FieldLevel& fl) { return IsNumberingPattern(fl.Field().text); }
bool validatePaymentType(const validation::FieldLevel& fl) {
  // String() serves both numeric and text fields, so 1 and "1" are judged alike.
  const std::string t = fl.Field().String();
  return t == "1" || t == "2" || t == "3";
}
bool validatePaymentDays(const validation::FieldLevel& fl) {
  const std::string t = fl.Field().String();
  // The order matters: stoi is reached only with one to three digits, so it can neither throw nor
  // overflow. "365" passes; "366", "-1" and an empty value fail.
  return !t.empty() && t.size() <= 3 && t.find_first_not_of("0123456789") == std::string::npos &&
         std::stoi(t) <= 365;
}

// A rate of the VAT act (models/vat_rates.h).
bool validateVatRate(const validation::FieldLevel& fl) {
  const auto value = decimalOf(fl.Field());
  return value && IsVatRate(*value);
}

}  // namespace

bool IsVatRate(const money::Decimal& percent) {
  for (const VatRateEntry& rate : kVatRates) {
    // Compared by value, not by text, so 23.00 equals a listed 23.
    if (percent.Cmp(money::Decimal::FromString(rate.percent)) == 0) return true;
  }
  return false;
}

bool AmountGt(const validation::FieldLevel& fl) {
  return compareAmount(fl, [](int c) { return c > 0; });
}
bool AmountGte(const validation::FieldLevel& fl) {
  return compareAmount(fl, [](int c) { return c >= 0; });
}
bool AmountLt(const validation::FieldLevel& fl) {
  return compareAmount(fl, [](int c) { return c < 0; });
}
bool AmountLte(const validation::FieldLevel& fl) {
  return compareAmount(fl, [](int c) { return c <= 0; });
}

bool Decimals(const validation::FieldLevel& fl) {
  const auto value = decimalOf(fl.Field());
  if (!value) return false;
  // The value's own places, trailing zeros not counting: 12.50 has 1.
  const money::Decimal shortest = money::Decimal::FromString(value->String());
  // A negative exponent counts decimal places: 0.125 has exponent -3, so 3 places, and fails a
  // limit of 2. Whole numbers give zero or less and pass any limit from 0 up.
  return -shortest.exponent() <= std::stoi(std::string(fl.Param()));
}

const validation::Validator& ProgramValidator() {
  // A local static is built once, even when several threads make the first call together, and
  // lives until the program ends, so the returned reference stays valid.
  static const validation::Validator engine = [] {
    validation::Validator v;
    // These names are what the records' rules refer to; renaming one here means changing every
    // rule that uses it.
    v.RegisterValidation("duepaymentdays", validateDuePaymentDays);
    v.RegisterValidation("required_if_true_ptrbool", validateRequiredIfTruePtrBool);
    v.RegisterValidation("unique_invoice_number_by_year", UniqueInvoiceNumberByYear);
    v.RegisterValidation("amount_gt", AmountGt);
    v.RegisterValidation("amount_gte", AmountGte);
    v.RegisterValidation("amount_lt", AmountLt);
    v.RegisterValidation("amount_lte", AmountLte);
    v.RegisterValidation("decimals", Decimals);
    v.RegisterValidation("nip", validateNip);
    v.RegisterValidation("buyer_nip", validateBuyerNip);
    v.RegisterValidation("bank_account", validateBankAccount);
    v.RegisterValidation("numbering", validateNumbering);
    v.RegisterValidation("regon", validateRegon);
    v.RegisterValidation("krs", validateKrs);
    v.RegisterValidation("bdo", validateBdo);
    v.RegisterValidation("exemption_kind", validateExemptionKind);
    v.RegisterValidation("payment_type", validatePaymentType);
    v.RegisterValidation("ksef_environment", validateKsefEnvironment);
    v.RegisterValidation("ksef_auth", validateKsefAuth);
    v.RegisterValidation("payment_days", validatePaymentDays);
    AddMailRules(v);
    v.RegisterValidation("vat_rate", validateVatRate);
    // Dates and decimals are classes, so the engine gets a function for each that turns it into
    // text the rules can examine.
    v.RegisterTypeFunc<CustomDate>(ValidateValuer);
    v.RegisterTypeFunc<money::Decimal>(ValidateDecimalValuer);
    return v;
  }();
  // The comma expression exists to run UseValidator once, on the first call and after the engine
  // is complete; the stored value itself has no use.
  static const bool handedOver = (controllers::UseValidator(engine), true);
  (void)handedOver;
  return engine;
}

}  // namespace quorvex::models
