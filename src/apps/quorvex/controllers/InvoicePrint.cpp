/*
 * Serves one stored invoice for printing, either as an HTML page or as a PDF. Both handlers look
 * the invoice up through the same helper and answer 404 when it gives nothing. The page is
 * rendered here from a template and view data, with a separate set of values for corrections. The
 * PDF comes from InvoicePdf, after a check that refuses documents too large to print.
 */
#include "apps/quorvex/controllers/InvoicePrint.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "app/App.h"
#include "apps/quorvex/ksef/file_name.h"
#include "apps/quorvex/models/correction.h"
#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/printing/correction_print.h"
#include "apps/quorvex/printing/invoice_pdf.h"
#include "apps/quorvex/printing/invoice_print.h"
#include "controllers/envelope.h"
#include "i18n/i18n.h"
#include "initializers/database.h"
#include "initializers/settings.h"
#include "platform/storage/query.h"
#include "utils/text/whole_number.h"

namespace quorvex::program {
namespace {

// The live invoice the path's id names; nothing when there is none (or the id is not a number).
std::optional<models::Invoice> pathInvoice(std::string_view text) {
  // Zero and negative numbers are refused before the cast, which would turn -1 into a huge
  // unsigned id.
  const auto number = utils::ParseWholeNumber(text);
  if (!number || *number <= 0) return std::nullopt;
  const auto id = static_cast<uint64_t>(*number);
  try {
    return storage::FindByID<models::Invoice>(initializers::DB(), id);
  } catch (const storage::RecordNotFound&) {
    return std::nullopt;
  }
}

// Falls back to "pl" in three cases: no settings are loaded, the setting is absent, or it is an
// empty text.
std::string documentLanguage() {
  auto settings = initializers::CurrentSettings();
  std::string language = settings ? settings->value("InvoiceLanguage", std::string()) : std::string();
  return language.empty() ? "pl" : language;
}

}  // namespace

http::Handler InvoicePrintPage(const app::AppConfig& config) {
  // The handler keeps a reference to the configuration, not a copy, so config must outlive every
  // request the handler serves.
  return [&config](http::Context& ctx) {
    std::optional<models::Invoice> invoice = pathInvoice(ctx.Param("id"));
    if (!invoice) {
      ctx.Status(404).SendString("record not found");
      return;
    }
    app::App view = app::New(ctx, config);
    view.SetId(static_cast<std::int64_t>(invoice->ID));
    nlohmann::json data = view.Data();
    // A correction is printed together with the invoice it corrects, which takes a second read
    // from the database. Other kinds need only their own values.
    if (models::IsCorrection(*invoice)) {
      storage::Connection connection = initializers::DB().Acquire();
      data["Invoice"] = CorrectionPrintValues(*invoice, models::CorrectedInvoice(connection, *invoice));
    } else {
      data["Invoice"] = InvoicePrintValues(*invoice);
    }
    std::string html;
    try {
      html = app::ViewEngine()->Render(kInvoicePrintTemplate, data);
    } catch (const std::exception& e) {
      // The error is thrown on with a prefix, so whoever handles it can tell a template failure
      // from a failed read.
      throw std::runtime_error(std::string("failed to render: ") + e.what());
    }
    ctx.Status(200).Send(std::move(html), "text/html; charset=utf-8");
  };
}

void InvoicePdfDownload(http::Context& ctx) {
  std::optional<models::Invoice> invoice = pathInvoice(ctx.Param("id"));
  if (!invoice) {
    ctx.Status(404).SendString("record not found");
    return;
  }
  // This check has to stay ahead of InvoicePdf, which is the slow step.
  if (!Printable(*invoice)) {
    // Refused before the browser is asked: it would not finish in the time a user waits.
    ctx.Status(422).SendJSON(
        nlohmann::json{{"message", i18n::Translate(controllers::UserLanguage(), kTooLargeToPrint)}}.dump());
    return;
  }
  std::string pdf;
  try {
    // The port this request came in on is passed along with the document language. PdfUnavailable
    // is the one failure answered here, as 503; others leave the handler.
    pdf = InvoicePdf(*invoice, ctx.Req().localPort, documentLanguage());
  } catch (const PdfUnavailable& e) {
    ctx.Status(503).SendJSON(nlohmann::json{{"message", e.what()}}.dump());
    return;
  }
  // "?inline=1": shown by the browser's PDF viewer, which saves it under the same name.
  std::string disposition = ksef::AttachmentDisposition(InvoicePdfFileName(*invoice));
  // Only the leading word is swapped, so the file name after it stays as it was: "attachment;
  // filename=..." becomes "inline; filename=...". This relies on the text beginning with
  // "attachment".
  if (ctx.Query("inline") == "1") disposition.replace(0, std::string_view("attachment").size(), "inline");
  ctx.Set("Content-Disposition", disposition);
  ctx.Status(200).Send(std::move(pdf), "application/pdf");
}

}  // namespace quorvex::program
