/*
 * Turns a proforma into an invoice of a permitted kind. The id, the body and the kind are checked
 * in that order, each with its own answer, before the model is called. The kinds allowed stand in
 * one array that serves both the check and the error text, so adding a kind there changes the two
 * together.
 */
#include "apps/quorvex/controllers/InvoiceFromProforma.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "apps/quorvex/models/proforma.h"
#include "controllers/generic.h"
#include "utils/text/whole_number.h"

namespace quorvex::program {

namespace {

// The sign is tested before the cast, since a negative number would become a large unsigned id.
std::optional<uint64_t> pathId(const http::Context& ctx) {
  const auto id = utils::ParseWholeNumber(ctx.Param("id"));
  if (!id || *id <= 0) return std::nullopt;
  return static_cast<uint64_t>(*id);
}

// The kinds a proforma is turned into.
constexpr models::InvoiceKind kMadeKinds[] = {models::InvoiceKind::Vat};

std::string madeKindTexts() {
  std::string texts;
  // Joins the texts with single spaces and none in front: one kind gives just its text, two give
  // "A B".
  for (models::InvoiceKind kind : kMadeKinds) {
    texts += (texts.empty() ? "" : " ") + std::string(models::KindText(kind));
  }
  return texts;
}

// The kind the body names (VAT when it names none); nothing for one a proforma is not turned into.
std::optional<models::InvoiceKind> madeKind(const nlohmann::json& body) {
  const auto kind = body.find("kind");
  if (kind == body.end() || kind->is_null()) return models::InvoiceKind::Vat;
  if (!kind->is_string()) return std::nullopt;
  const std::optional<models::InvoiceKind> named = models::ParseKind(kind->get<std::string>());
  // An unknown text leaves `named` empty, and an empty optional equals no kind, so it falls
  // through to the refusal like a known kind outside the array.
  for (models::InvoiceKind made : kMadeKinds) {
    if (named == made) return made;
  }
  return std::nullopt;
}

}  // namespace

void InvoiceFromProforma(http::Context& ctx) {
  const auto id = pathId(ctx);
  if (!id) {
    controllers::SendPlainNotFound(ctx, controllers::kRecordNotFound);
    return;
  }
  const std::string& text = ctx.Req().body;
  // A body of nothing but blanks, such as "\r\n", counts as an empty object and so asks for the
  // default kind. Other text must parse to an object.
  nlohmann::json body = text.find_first_not_of(" \t\r\n") == std::string::npos
                            ? nlohmann::json::object()
                            : nlohmann::json::parse(text, nullptr, false);
  if (!body.is_object()) {
    controllers::SendValidationReport(ctx, {validation::ErrorResponse{"FromProforma", "json", ""}});
    return;
  }
  const std::optional<models::InvoiceKind> kind = madeKind(body);
  if (!kind) {
    controllers::SendValidationReport(ctx, {{"FromProforma.Kind", "oneof", madeKindTexts()}});
    return;
  }
  std::vector<validation::ErrorResponse> report;
  try {
    // An empty result means the model refused and the report says why. Only RecordNotFound is
    // caught here; other exceptions pass on to the caller.
    std::optional<models::Invoice> invoice =
        models::InvoiceFromProforma(initializers::DB(), *id, *kind, report);
    if (!invoice) {
      controllers::SendValidationReport(ctx, report);
      return;
    }
    controllers::SendData(ctx, *invoice);
  } catch (const storage::RecordNotFound&) {
    controllers::SendPlainNotFound(ctx, controllers::kRecordNotFound);
  }
}

}  // namespace quorvex::program
