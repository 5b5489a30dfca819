/*
 * Queues e-mails for a selection of invoices and reports the state of queued messages. The first
 * handler checks the whole request before it queues anything, then splits the outcomes into queued
 * and refused, so one refused invoice does not fail the request. The "mail_id" of each queued
 * entry is what the second handler takes in its "ids" list. That list is parsed from
 * comma-separated query text, whereas the first comes as JSON.
 */
#include "apps/quorvex/controllers/InvoicesEmail.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "apps/quorvex/controllers/InvoiceEmail.h"
#include "apps/quorvex/mail/invoice_mail.h"
#include "apps/quorvex/models/mail_queries.h"
#include "controllers/envelope.h"
#include "i18n/i18n.h"
#include "initializers/database.h"
#include "platform/storage/database.h"
#include "utils/text/whole_number.h"

namespace quorvex::program {

namespace {

// The ids of a JSON list of positive whole numbers, or nothing.
std::optional<std::vector<uint64_t>> idList(const nlohmann::json& list) {
  // One bad item refuses the whole list. An empty list is returned as empty, not as nothing, so
  // the caller can report it under another rule.
  if (!list.is_array()) return std::nullopt;
  std::vector<uint64_t> ids;
  for (const auto& item : list) {
    // The JSON parser stores whole numbers without a minus sign as unsigned, so 7 passes, while -7
    // and 7.0 fall through to the refusal. Numbers written as strings, such as "7", are taken
    // below.
    if (item.is_number_unsigned() && item.get<uint64_t>() > 0) {
      ids.push_back(item.get<uint64_t>());
    } else if (item.is_string()) {
      const auto number = utils::ParseWholeNumber(item.get<std::string>());
      if (!number || *number <= 0) return std::nullopt;
      ids.push_back(static_cast<uint64_t>(*number));
    } else {
      return std::nullopt;
    }
  }
  return ids;
}

}  // namespace

void InvoicesEmail(http::Context& ctx) {
  const nlohmann::json body = nlohmann::json::parse(ctx.Req().body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    controllers::SendValidationReport(ctx, {{"Email", "json", ""}});
    return;
  }
  std::vector<validation::ErrorResponse> errors;
  // An absent "ids" becomes null, which is not an array, so it is reported as "ids". The rule
  // "required" is for a list with nothing in it.
  std::optional<std::vector<uint64_t>> ids = idList(body.value("ids", nlohmann::json()));
  if (!ids) {
    errors.push_back({"Email.Ids", "ids", ""});
  } else if (ids->empty()) {
    errors.push_back({"Email.Ids", "required", ""});
  } else if (ids->size() > kMostSelectedInvoices) {
    errors.push_back({"Email.Ids", "max", std::to_string(kMostSelectedInvoices)});
  }
  // The kind stays Invoice when the key is absent or null. A value that is not a string is refused
  // like an unknown word.
  std::optional<mail::MailKind> kind = mail::MailKind::Invoice;
  if (const auto it = body.find("kind"); it != body.end() && !it->is_null()) {
    kind = it->is_string() ? mail::ParseMailKind(it->get<std::string>()) : std::nullopt;
    if (!kind) errors.push_back({"Email.Kind", "oneof", "invoice reminder"});
  }
  // Errors of both fields are gathered first, so one answer can name the two. Past this point ids
  // and kind are both set and can be dereferenced.
  if (!errors.empty()) {
    controllers::SendValidationReport(ctx, errors);
    return;
  }
  const unsigned short port = ctx.Req().localPort;
  // The PDF maker is passed as a callback that holds its own copy of the port, so it does not
  // depend on the request object.
  const auto outcomes =
      mail::QueueSelected(initializers::DB(), *ids, *kind,
                          [port](const models::Invoice& i) { return InvoicePdfInDocumentLanguage(i, port); });
  const std::string language = controllers::UserLanguage();
  nlohmann::json queued = nlohmann::json::array();
  nlohmann::json refused = nlohmann::json::array();
  for (const mail::SelectedOutcome& o : outcomes) {
    if (!o.refusal) {
      queued.push_back({{"id", o.id}, {"number", o.number}, {"to", o.to}, {"mail_id", o.mailId}});
      continue;
    }
    std::string message = i18n::Translate(language, mail::MailRefusalMessage(*o.refusal));
    // The program's reason follows the translated sentence untranslated, in the form "sentence:
    // detail".
    if (!o.detail.empty()) message += ": " + o.detail;
    refused.push_back({{"id", o.id},
                       {"number", o.number},
                       {"reason", std::string(mail::MailRefusalCode(*o.refusal))},
                       {"message", message}});
  }
  controllers::SendData(ctx, {{"queued", queued}, {"refused", refused}});
}

void MailStates(http::Context& ctx) {
  std::string text(ctx.Query("ids"));
  std::vector<uint64_t> ids;
  bool ok = true;
  for (std::size_t start = 0; ok && start <= text.size();) {
    // The last piece has no comma after it, so find gives npos and min cuts it to the text's
    // length. For "1,2" the pieces end at 1 and 3, and start then becomes 4, past the size, which
    // ends the loop. Empty text still makes one pass with an empty piece.
    const std::size_t end = std::min(text.find(',', start), text.size());
    const auto number = utils::ParseWholeNumber(std::string_view(text).substr(start, end - start));
    ok = number && *number > 0;
    if (ok) ids.push_back(static_cast<uint64_t>(*number));
    start = end + 1;
  }
  // Ten times the selection limit, 1000 ids, so the messages of several selections can be followed
  // in one request.
  if (!ok || ids.size() > 10 * kMostSelectedInvoices) {
    controllers::SendValidationReport(ctx, {{"Mail.Ids", "ids", ""}});
    return;
  }
  storage::Connection connection = initializers::DB().Acquire();
  controllers::SendData(ctx, models::MailStates(connection, ids));
}

}  // namespace quorvex::program
