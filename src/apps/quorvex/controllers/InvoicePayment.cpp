/*
 * Records a payment on an invoice and marks an invoice issued. Both handlers take the id from the
 * path first and answer 404 for a bad one before anything else is read. A payment then has its
 * amount and its date checked as text, and only values that pass reach models::RecordPayment,
 * which may still refuse them by its own rules. Exceptions other than those caught here leave the
 * handler.
 */
#include "apps/quorvex/controllers/InvoicePayment.h"

#include <algorithm>
#include <regex>

#include "apps/quorvex/ksef/export.h"
#include "apps/quorvex/models/issuing.h"
#include "apps/quorvex/models/payments.h"
#include "controllers/generic.h"
#include "utils/text/whole_number.h"

namespace quorvex::program {

namespace {

// The id of the path: a whole number above zero, else nothing.
std::optional<uint64_t> pathId(const http::Context& ctx) {
  const auto id = utils::ParseWholeNumber(ctx.Param("id"));
  if (!id || *id <= 0) return std::nullopt;
  return static_cast<uint64_t>(*id);
}

}  // namespace

void InvoicePayment(http::Context& ctx) {
  using validation::ErrorResponse;
  const auto id = pathId(ctx);
  if (!id) {
    controllers::SendPlainNotFound(ctx, controllers::kRecordNotFound);
    return;
  }
  const nlohmann::json body = nlohmann::json::parse(ctx.Req().body, nullptr, false);
  // The key is looked for before it is read, because indexing a const JSON object with an absent
  // key is undefined.
  const nlohmann::json* amount =
      body.is_object() && body.contains("paid_amount") ? &body["paid_amount"] : nullptr;
  std::string amountText = amount && amount->is_string() ? amount->get<std::string>() : "";
  // A JSON number is turned back into text so that it meets the same pattern as a string: 123.45
  // becomes "123.45", while -5 or 1.234 is refused. A missing amount stays empty and fails as
  // well.
  if (amount && amount->is_number()) amountText = amount->dump();
  // One to 13 digits, then optionally a comma or a dot with one or two decimals. It is static so
  // that the pattern is compiled once and not on each request.
  static const std::regex money("[0-9]{1,13}([.,][0-9]{1,2})?");
  if (!std::regex_match(amountText, money)) {
    controllers::SendValidationReport(
        ctx, {ErrorResponse{"Payment.PaidAmount", amount ? "numeric" : "required", ""}});
    return;
  }
  // The decimal parser is given a dot in either case: "12,5" becomes "12.5".
  std::replace(amountText.begin(), amountText.end(), ',', '.');

  models::CustomDate date = models::Today();
  // The body is known to be an object here, since an amount was found in it. An absent or null
  // date leaves today's.
  if (body.contains("paid_date") && !body["paid_date"].is_null()) {
    try {
      // Thrown only to reach the catch below, so a date of the wrong type and one that does not
      // parse get the same report.
      if (!body["paid_date"].is_string()) throw std::runtime_error("not a text");
      date = models::CustomDate::Parse(body["paid_date"].get<std::string>());
    } catch (const std::exception&) {
      controllers::SendValidationReport(ctx, {ErrorResponse{"Payment.PaidDate", "date", "YYYY-MM-DD"}});
      return;
    }
  }
  try {
    controllers::SendData(
        ctx, models::RecordPayment(initializers::DB(), *id, money::Decimal::FromString(amountText), date));
  } catch (const models::PaymentRefused& refused) {
    controllers::SendValidationReport(ctx, {ErrorResponse{refused.field, refused.rule, refused.param}});
  } catch (const storage::RecordNotFound&) {
    controllers::SendPlainNotFound(ctx, controllers::kRecordNotFound);
  }
}

void InvoiceIssue(http::Context& ctx) {
  const auto id = pathId(ctx);
  if (!id) {
    controllers::SendPlainNotFound(ctx, controllers::kRecordNotFound);
    return;
  }
  try {
    models::Invoice issued = models::IssueInvoice(initializers::DB(), *id,
                                                  ksef::KeepIssuedDocuments(ksef::CurrentDocumentOptions()));
    controllers::SendData(ctx, issued);
  } catch (const storage::RecordNotFound&) {
    controllers::SendPlainNotFound(ctx, controllers::kRecordNotFound);
  }
}

}  // namespace quorvex::program
