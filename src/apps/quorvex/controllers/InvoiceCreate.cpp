/*
 * Creates invoices and tells the number the next one would take. Both handlers settle the kind of
 * document first, one from the JSON body and the other from the query, and refuse an unknown kind
 * with the list of those allowed. Creation then hands the bound record to the model, which either
 * stores it or fills the report.
 */
#include "apps/quorvex/controllers/InvoiceCreate.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "apps/quorvex/models/invoice_create.h"
#include "apps/quorvex/models/numbering.h"
#include "apps/quorvex/models/payments.h"
#include "controllers/generic.h"

namespace quorvex::program {

namespace {

// The kind a JSON body names under "kind" (an ordinary invoice when it names none); nothing for a kind
// a new invoice cannot be made as.
std::optional<models::InvoiceKind> requestedKind(http::Context& ctx) {
  // Parses the body separately from BindRecord, because the kind must be checked against those a
  // new invoice can have. A body that is not an object counts as naming no kind.
  const nlohmann::json body = nlohmann::json::parse(ctx.Req().body, nullptr, false);
  if (!body.is_object()) return models::InvoiceKind::Vat;
  const auto kind = body.find("kind");
  if (kind == body.end() || kind->is_null()) return models::InvoiceKind::Vat;
  // A kind that is not a string, such as 5, ends as nothing and is refused like an unknown text.
  return kind->is_string() ? models::CreatableKind(kind->get<std::string>()) : std::nullopt;
}

// ?kind=PRO: the kind the query names (an ordinary invoice when none).
std::optional<models::InvoiceKind> queryKind(http::Context& ctx) {
  const std::string text = ctx.Query("kind");
  if (text.empty()) return models::InvoiceKind::Vat;
  return models::CreatableKind(text);
}

}  // namespace

void InvoiceCreate(http::Context& ctx) {
  models::Invoice invoice = controllers::BindRecord<models::Invoice>(ctx);
  const std::optional<models::InvoiceKind> kind = requestedKind(ctx);
  if (!kind) {
    controllers::SendValidationReport(ctx, {{"Invoice.Kind", "oneof", models::CreatableKindTexts()}});
    return;
  }
  // Replaces whatever binding left in the field, so only a kind that passed the check reaches
  // CreateInvoice.
  invoice.Kind = *kind;
  std::vector<validation::ErrorResponse> report;
  if (models::CreateInvoice(initializers::DB(), invoice, report) == models::CreateOutcome::Invalid) {
    controllers::SendValidationReport(ctx, report);
    return;
  }
  Logf("Invoice {} created", invoice.ID);
  controllers::SendData(ctx, invoice);
}

void InvoiceNextNumber(http::Context& ctx) {
  const std::string text = ctx.Query("date");
  // Stays in force when the query has no date; a date that does not parse is refused instead of
  // falling back to today.
  models::CustomDate date = models::Today();
  const std::optional<models::InvoiceKind> kind = queryKind(ctx);
  if (!kind) {
    controllers::SendValidationReport(ctx, {{"NextNumber.Kind", "oneof", models::CreatableKindTexts()}});
    return;
  }
  if (!text.empty()) {
    try {
      date = models::CustomDate::Parse(text);
    } catch (const std::exception&) {
      controllers::SendValidationReport(ctx, {{"NextNumber.Date", "date", "YYYY-MM-DD"}});
      return;
    }
  }
  storage::Connection connection = initializers::DB().Acquire();
  const std::string number = models::NextNumberOf(connection, *kind, date);
  ctx.Status(200).SendJSON(nlohmann::json{{"invoice_number", number}}.dump());
}

}  // namespace quorvex::program
