/*
 * Drafts and queues e-mails about an invoice, and adds the log of those messages to the invoice's
 * JSON. Invoice mails and payment reminders share queueOne, where the kind decides the draft, the
 * attachments on offer and the check made before sending. The request's fields are laid over the
 * draft, and only a message without errors is queued. The PDF is handed over as a function, so
 * printing is left to the mail code, and its failures come back as exceptions that are mapped to
 * answers here.
 */
#include "apps/quorvex/controllers/InvoiceEmail.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "apps/quorvex/ksef/document.h"
#include "apps/quorvex/mail/account.h"
#include "apps/quorvex/mail/invoice_mail.h"
#include "apps/quorvex/models/payments.h"
#include "apps/quorvex/printing/invoice_pdf.h"
#include "controllers/envelope.h"
#include "i18n/i18n.h"
#include "initializers/database.h"
#include "initializers/settings.h"
#include "platform/storage/query.h"
#include "utils/text/whole_number.h"

namespace quorvex::program {

namespace {

// An id that is no positive number and one without a record both give nothing, so callers need a
// single 404 branch. For "0" or "-3" the database is not asked.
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

// Puts the translated text of the key into `extra` under "message", replacing an entry of that
// name.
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
  // "attach" and "available" hold the same list: the form starts with everything on offer
  // selected.
  controllers::SendData(ctx, {{"to", draft.to},
                              {"cc", draft.cc},
                              {"subject", draft.subject},
                              {"text", draft.text},
                              {"attach", draft.attach},
                              {"available", draft.attach},
                              {"ksef_first", mail::MustHaveKsefNumberFirst(*invoice)},
                              {"account", mail::CurrentAccount().has_value()}});
}

namespace {

// 409 {"message"} for a message the invoice cannot have now (with "ksef_first": true or
// "not_overdue": true where that is why).
void sendRefusal(http::Context& ctx, mail::MailRefusal refusal) {
  nlohmann::json extra = nlohmann::json::object();
  if (refusal == mail::MailRefusal::KsefFirst) extra["ksef_first"] = true;
  if (refusal == mail::MailRefusal::NotOverdue) extra["not_overdue"] = true;
  sendMessage(ctx, 409, mail::MailRefusalMessage(refusal), extra);
}

// The PDF of the invoice as the program prints it, from the server of this request.
std::function<std::string()> pdfMaker(const models::Invoice& invoice, unsigned short port) {
  // Captures the invoice and the port by value, so the function does not depend on variables of
  // the handler still being alive when it is called.
  return [invoice, port] { return InvoicePdfInDocumentLanguage(invoice, port); };
}

// POST of one message about the invoice of the path: the draft of the kind, the request's fields over
// it, queued; the answers of InvoiceEmail.
void queueOne(http::Context& ctx, mail::MailKind kind) {
  const std::optional<models::Invoice> invoice = pathInvoice(ctx.Param("id"));
  if (!invoice) {
    controllers::SendPlainNotFound(ctx, controllers::kRecordNotFound);
    return;
  }
  // An empty body stands for an empty object: the draft goes out unchanged.
  const nlohmann::json body =
      nlohmann::json::parse(ctx.Req().body.empty() ? "{}" : ctx.Req().body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    controllers::SendValidationReport(ctx, {{"Email", "json", ""}});
    return;
  }
  storage::Database& db = initializers::DB();
  const models::CustomDate today = models::Today();
  // Comes before the draft is built, so a message that cannot be sent is refused whatever fields
  // the request holds.
  if (const auto refusal = mail::CheckCanSend(*invoice, kind, today)) {
    sendRefusal(ctx, *refusal);
    return;
  }
  mail::InvoiceMail request = kind == mail::MailKind::Reminder ? mail::ReminderDraftFor(db, *invoice, today)
                                                               : mail::DraftFor(db, *invoice);
  // Must be taken before ReadMailRequest lays the request over the draft. An invoice mail offers
  // just what its draft attaches; a reminder asks for the list separately, so the request may
  // choose attachments its draft leaves out.
  const std::vector<std::string> available =
      kind == mail::MailKind::Reminder ? mail::AvailableAttachments(db, *invoice) : request.attach;
  const auto errors = mail::ReadMailRequest(body, request, available);
  if (!errors.empty()) {
    controllers::SendValidationReport(ctx, errors);
    return;
  }
  // The account, KSeF number and overdue refusals can still arise while queueing, after
  // CheckCanSend has passed. They are caught below to give the same 409 answers as the earlier
  // check.
  try {
    mail::QueueInvoiceMail(db, *invoice, request, pdfMaker(*invoice, ctx.Req().localPort));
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
    sendRefusal(ctx, mail::MailRefusal::NoAccount);
    return;
  } catch (const mail::KsefNumberFirst&) {
    sendRefusal(ctx, mail::MailRefusal::KsefFirst);
    return;
  } catch (const mail::NotOverdue&) {
    sendRefusal(ctx, mail::MailRefusal::NotOverdue);
    return;
  }
  // The log is read after queueing, so the answer includes the new message.
  ctx.Status(202).SendJSON(
      nlohmann::json{{"status", "queued"}, {"data", {{"emails", mailLog(invoice->ID)}}}}.dump());
}

}  // namespace

std::string InvoicePdfInDocumentLanguage(const models::Invoice& invoice, unsigned short port) {
  // Missing settings and an empty language both lead to "pl"; a setting of "en" is passed on as it
  // is.
  auto settings = initializers::CurrentSettings();
  std::string documentLanguage = settings ? settings->value("InvoiceLanguage", std::string()) : std::string();
  return InvoicePdf(invoice, port, documentLanguage.empty() ? "pl" : documentLanguage);
}

void InvoiceEmail(http::Context& ctx) { queueOne(ctx, mail::MailKind::Invoice); }

void InvoiceReminder(http::Context& ctx) { queueOne(ctx, mail::MailKind::Reminder); }

// The wrapped handler runs first and its finished answer is then edited, so that handler needs to
// know nothing about mails.
http::Handler WithEmails(http::Handler get) {
  return [get = std::move(get)](http::Context& ctx) {
    get(ctx);
    const std::optional<int64_t> id = utils::ParseWholeNumber(ctx.Param("id"));
    // A status of 0 means the handler set none, which counts as 200.
    const int status = ctx.Res().status == 0 ? 200 : ctx.Res().status;
    if (!id || *id <= 0 || status != 200) return;
    // The ordered type keeps the keys in the order the handler wrote them; plain nlohmann::json
    // would sort them by name.
    nlohmann::ordered_json answer =
        nlohmann::ordered_json::parse(std::string(ctx.Res().body.View()), nullptr, false);
    // An answer of another shape is left exactly as the handler wrote it.
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("data") ||
        !answer["data"].is_object()) {
      return;
    }
    // The log is a plain json value, so it passes through text to become the ordered type.
    answer["data"]["emails"] = nlohmann::ordered_json::parse(mailLog(static_cast<uint64_t>(*id)).dump());
    ctx.Res().body.Set(answer.dump());
  };
}

}  // namespace quorvex::program
