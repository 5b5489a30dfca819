/*
 * Serves an invoice as a KSeF XML attachment and tells in which years a seller's number is already
 * used. The export loads the invoice for its file name, then has the document made from its id.
 * Headers are set only once the document exists, so a refusal goes out as plain JSON and not as an
 * attachment. The number check compares NIPs in normalized form.
 */
#include "apps/quorvex/controllers/InvoiceKsef.h"

#include <nlohmann/json.hpp>
#include <set>

#include "apps/quorvex/config.h"
#include "apps/quorvex/ksef/export.h"
#include "apps/quorvex/ksef/file_name.h"
#include "apps/quorvex/ksef/nip.h"
#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/invoice_queries.h"
#include "initializers/database.h"
#include "initializers/settings.h"
#include "platform/storage/query.h"
#include "utils/text/whole_number.h"

namespace quorvex::program {

namespace {

// The id of the path, or nothing when it is not a whole number (such an id names no record).
std::optional<uint64_t> pathId(std::string_view text) {
  const auto number = utils::ParseWholeNumber(text);
  if (!number || *number <= 0) return std::nullopt;
  const auto id = static_cast<uint64_t>(*number);
  return id;
}

ksef::KsefOptions documentOptions() { return ksef::CurrentDocumentOptions(); }

}  // namespace

void InvoiceKsef(http::Context& ctx) {
  std::optional<uint64_t> id = pathId(ctx.Param("id"));
  models::Invoice invoice;
  try {
    // Thrown so that an unusable id shares the 404 answer of an id without a record.
    if (!id) throw storage::RecordNotFound();
    invoice = storage::FindByID<models::Invoice>(initializers::DB(), *id);
  } catch (const storage::RecordNotFound&) {
    ctx.Status(404).SendString("record not found");
    return;
  }

  std::string document;
  try {
    // Looks the invoice up again by id, so it may be gone by now even though the first read found
    // it; hence the second 404.
    document = ksef::ExportDocument(initializers::DB(), invoice.ID, documentOptions()).Xml;
  } catch (const storage::RecordNotFound&) {
    ctx.Status(404).SendString("record not found");
    return;
  } catch (const ksef::KsefRefused& refused) {
    nlohmann::json errors = nlohmann::json::array();
    for (const ksef::KsefProblem& p : refused.Problems()) {
      errors.push_back({{"field", p.Field}, {"validation", p.Validation}, {"value", p.Value}});
    }
    ctx.Status(400).SendJSON(nlohmann::json{{"message", refused.what()}, {"errors", errors}}.dump());
    return;
  }
  ctx.Set("Content-Disposition",
          ksef::AttachmentDisposition(ksef::InvoiceFileName(invoice.InvoiceNumber, invoice.CName, ".xml")));
  ctx.Status(200).Send(std::move(document), "application/xml; charset=utf-8");
}

void InvoiceNumberUse(http::Context& ctx) {
  const std::string number(ctx.Query("number"));
  const std::string seller = ksef::NormalizeNip(ctx.Query("nip")).value_or("");
  // An absent or unusable id becomes 0, a value pathId itself does not return, so it cannot be
  // mistaken for a given id.
  const uint64_t id = pathId(ctx.Query("id")).value_or(0);
  // The set sorts the years and drops repeats: uses in 2025, 2024 and 2025 are answered as [2024,
  // 2025].
  std::set<int64_t> years;
  if (!seller.empty() && !number.empty()) {
    storage::Connection connection = initializers::DB().Acquire();
    for (const models::NumberUse& use : models::OtherUsesOfNumber(connection, id, number)) {
      // A stored NIP of the wrong form becomes an empty text, which cannot match because `seller`
      // is not empty here.
      if (ksef::NormalizeNip(use.SellerNip).value_or("") == seller) years.insert(use.Year);
    }
  }
  ctx.Status(200).SendJSON(nlohmann::json{{"years", years}}.dump());
}

}  // namespace quorvex::program
