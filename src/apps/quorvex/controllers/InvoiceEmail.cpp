#include "apps/quorvex/controllers/InvoiceEmail.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "apps/quorvex/ksef/document.h"
#include "apps/quorvex/mail/account.h"
#include "apps/quorvex/mail/invoice_mail.h"
#include "apps/quorvex/printing/invoice_pdf.h"
#include "controllers/envelope.h"
#include "i18n/i18n.h"
#include "initializers/database.h"
#include "initializers/settings.h"
#include "platform/storage/query.h"
#include "utils/text/whole_number.h"

namespace quorvex::program {

namespace {

std::optional<models::Invoice> pathInvoice(std::string_view text) {
  const auto number = utils::ParseWholeNumber(text);
  if (!number || *number <= 0) return std::nullopt;
  try {
    return storage::FindByID<models::Invoice>(initializers::DB(), static_cast<uint64_t>(*number));
  } catch (const storage::RecordNotFound&) {
    return std::nullopt;
  }
}

nlohmann::json mailLog(uint64_t invoiceId) {
  storage::Connection connection = initializers::DB().Acquire();
  return models::MailLog(connection, invoiceId);
}

void sendMessage(http::Context& ctx, int status, const std::string& key,
                 nlohmann::json extra = nlohmann::json::object()) {
  extra["message"] = i18n::Translate(controllers::UserLanguage(), key);
  ctx.Status(status).SendJSON(extra.dump());
}

}  // namespace

void InvoiceEmailDraft(http::Context& ctx) {
  const std::optional<models::Invoice> invoice = pathInvoice(ctx.Param("id"));
  if (!invoice) {
    controllers::SendPlainNotFound(ctx, controllers::kRecordNotFound);
    return;
  }
  storage::Database& db = initializers::DB();
  const mail::InvoiceMail draft = mail::DraftFor(db, *invoice);
  controllers::SendData(ctx, {{"to", draft.to},
                              {"cc", draft.cc},
                              {"subject", draft.subject},
                              {"text", draft.text},
                              {"attach", draft.attach},
                              {"available", draft.attach},
                              {"ksef_first", mail::MustHaveKsefNumberFirst(*invoice)},
                              {"account", mail::CurrentAccount().has_value()}});
}

void InvoiceEmail(http::Context& ctx) {
  const std::optional<models::Invoice> invoice = pathInvoice(ctx.Param("id"));
  if (!invoice) {
    controllers::SendPlainNotFound(ctx, controllers::kRecordNotFound);
    return;
  }
  const nlohmann::json body = nlohmann::json::parse(ctx.Req().body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    controllers::SendValidationReport(ctx, {{"Email", "json", ""}});
    return;
  }
  storage::Database& db = initializers::DB();
  if (!mail::CurrentAccount()) {
    sendMessage(ctx, 409, "Najpierw ustaw konto poczty w ustawieniach");
    return;
  }
  if (mail::MustHaveKsefNumberFirst(*invoice)) {
    sendMessage(ctx, 409, "Faktura musi najpierw otrzymać numer KSeF: wyślij ją do KSeF albo wystaw offline",
                {{"ksef_first", true}});
    return;
  }
  mail::InvoiceMail request = mail::DraftFor(db, *invoice);
  const std::vector<std::string> available = request.attach;
  const auto errors = mail::ReadMailRequest(body, request, available);
  if (!errors.empty()) {
    controllers::SendValidationReport(ctx, errors);
    return;
  }
  const unsigned short port = ctx.Req().localPort;
  try {
    mail::QueueInvoiceMail(db, *invoice, request, [&] {
      auto settings = initializers::CurrentSettings();
      std::string documentLanguage =
          settings ? settings->value("InvoiceLanguage", std::string()) : std::string();
      return InvoicePdf(*invoice, port, documentLanguage.empty() ? "pl" : documentLanguage);
    });
  } catch (const PdfUnavailable& e) {
    ctx.Status(503).SendJSON(nlohmann::json{{"message", e.what()}}.dump());
    return;
  } catch (const ksef::KsefRefused& refused) {
    nlohmann::json problems = nlohmann::json::array();
    for (const ksef::KsefProblem& p : refused.Problems()) {
      problems.push_back({{"field", p.Field}, {"validation", p.Validation}, {"value", p.Value}});
    }
    ctx.Status(400).SendJSON(nlohmann::json{{"message", refused.what()}, {"errors", problems}}.dump());
    return;
  } catch (const mail::NoMailAccount&) {
    sendMessage(ctx, 409, "Najpierw ustaw konto poczty w ustawieniach");
    return;
  } catch (const mail::KsefNumberFirst&) {
    sendMessage(ctx, 409, "Faktura musi najpierw otrzymać numer KSeF: wyślij ją do KSeF albo wystaw offline",
                {{"ksef_first", true}});
    return;
  }
  ctx.Status(202).SendJSON(
      nlohmann::json{{"status", "queued"}, {"data", {{"emails", mailLog(invoice->ID)}}}}.dump());
}

http::Handler WithEmails(http::Handler get) {
  return [get = std::move(get)](http::Context& ctx) {
    get(ctx);
    const std::optional<int64_t> id = utils::ParseWholeNumber(ctx.Param("id"));
    const int status = ctx.Res().status == 0 ? 200 : ctx.Res().status;
    if (!id || *id <= 0 || status != 200) return;
    nlohmann::ordered_json answer =
        nlohmann::ordered_json::parse(std::string(ctx.Res().body.View()), nullptr, false);
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("data") ||
        !answer["data"].is_object()) {
      return;
    }
    answer["data"]["emails"] = nlohmann::ordered_json::parse(mailLog(static_cast<uint64_t>(*id)).dump());
    ctx.Res().body.Set(answer.dump());
  };
}

}  // namespace quorvex::program
