/*
 * Handles the mail fields around an ordinary settings save, plus two requests of its own. A save
 * request is checked first and handed on without its password; after a 200 the password is stored
 * and the emptied columns are cleared, then the mail queue is woken and the record is read again
 * for the answer. The settings record read and cleared here is the one with id 1. The other two
 * handlers send a test message and return the built-in texts.
 */
#include "apps/quorvex/controllers/MailSettings.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "apps/quorvex/mail/account.h"
#include "apps/quorvex/mail/invoice_mail.h"
#include "apps/quorvex/mail/mail_queue.h"
#include "apps/quorvex/mail/templates.h"
#include "apps/quorvex/models/settings.h"
#include "apps/quorvex/models/settings_queries.h"
#include "controllers/envelope.h"
#include "i18n/i18n.h"
#include "initializers/database.h"
#include "initializers/settings.h"
#include "platform/mail/smtp_client.h"
#include "platform/storage/query.h"
#include "platform/validation/rules.h"

namespace quorvex::program {

namespace {

// The mail fields that a save may clear: JSON key → column.
constexpr std::pair<const char*, const char*> kClearable[] = {{"smtp_host", "smtp_host"},
                                                              {"smtp_user", "smtp_user"},
                                                              {"mail_from", "mail_from"},
                                                              {"mail_from_name", "mail_from_name"},
                                                              {"mail_reply_to", "mail_reply_to"},
                                                              {"mail_subject_pl", "mail_subject_pl"},
                                                              {"mail_text_pl", "mail_text_pl"},
                                                              {"mail_subject_en", "mail_subject_en"},
                                                              {"mail_text_en", "mail_text_en"},
                                                              {"mail_subject_ua", "mail_subject_ua"},
                                                              {"mail_text_ua", "mail_text_ua"},
                                                              {"reminder_subject_pl", "reminder_subject_pl"},
                                                              {"reminder_text_pl", "reminder_text_pl"},
                                                              {"reminder_subject_en", "reminder_subject_en"},
                                                              {"reminder_text_en", "reminder_text_en"},
                                                              {"reminder_subject_ua", "reminder_subject_ua"},
                                                              {"reminder_text_ua", "reminder_text_ua"}};

// Gives "" when no settings are loaded, the field is absent or its value is not text, so callers
// need no check of their own. Fields go by their record names here ("SmtpHost"), not by the JSON
// keys of a request ("smtp_host").
std::string currentSetting(const char* field) {
  const auto settings = initializers::CurrentSettings();
  if (!settings) return "";
  const auto it = settings->find(field);
  return it != settings->end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Reads the record from the database instead of the loaded settings, so the answer shows what was
// just written.
void answerSettings(http::Context& ctx) {
  controllers::SendData(ctx, storage::FindByID<models::Settings>(initializers::DB(), 1));
}

}  // namespace

// The checks run before anything is stored, so a refusal leaves the password and the record as
// they were. The returned handler owns the wrapped save and calls it at most once per request.
http::Handler MailSettingsSave(http::Handler save) {
  return [save = std::move(save)](http::Context& ctx) {
    nlohmann::json body = nlohmann::json::parse(ctx.Req().body, nullptr, false);
    // Parsing is told not to throw, so a broken body arrives here as discarded. It goes to the
    // wrapped save untouched, which leaves the answer to that handler.
    if (body.is_discarded() || !body.is_object()) {
      save(ctx);
      return;
    }
    std::optional<std::string> password;
    if (const auto it = body.find("smtp_password"); it != body.end()) {
      const std::string problem = it->is_string() ? mail::PasswordProblem(it->get<std::string>())
                                                  : std::string("hasło musi być tekstem");
      if (!problem.empty()) {
        controllers::SendValidationReport(ctx, {{"Settings.SmtpPassword", "smtp_password", problem}});
        return;
      }
      password = it->get<std::string>();
      // The value is copied into "password" before the erase, which invalidates the iterator. An
      // empty "password" optional means the key was not sent, while one holding "" is a real
      // request.
      body.erase(it);
    }
    if (const auto it = body.find("smtp_security"); it != body.end() && *it == "none") {
      const auto host = body.find("smtp_host");
      // The host sent in the same request wins over the stored one, so switching host and security
      // together is judged by the new host.
      const std::string server =
          host != body.end() && host->is_string() ? host->get<std::string>() : currentSetting("SmtpHost");
      if (!mail::IsLoopbackHost(server)) {
        controllers::SendValidationReport(ctx, {{"Settings.SmtpSecurity", "smtp_security", "none"}});
        return;
      }
    }
    // Collected before the save because the body is the only place that tells a field sent as ""
    // from one not sent. Null and other non-text values are not collected.
    std::vector<std::string> cleared;
    for (const auto& [key, column] : kClearable) {
      if (const auto it = body.find(key);
          it != body.end() && it->is_string() && it->get<std::string>().empty()) {
        cleared.emplace_back(column);
      }
    }
    // With {"smtp_password": "x"} the erase above leaves {}, so the wrapped save is skipped. With
    // any other key left, the full path below runs.
    if (password && body.empty()) {
      // Only the password: nothing of the settings record changes.
      mail::SetPassword(*password);
      mail::WakeMailQueue();
      answerSettings(ctx);
      return;
    }
    // The wrapped save reads the request body again, so the text must be replaced or it would
    // still carry the password.
    ctx.Req().body = body.dump();
    save(ctx);
    // A status of 0 means that the save set none, which counts as success. With any other status
    // but 200, neither the password nor the cleared columns are touched.
    const int status = ctx.Res().status == 0 ? 200 : ctx.Res().status;
    if (status != 200) return;
    if (password) mail::SetPassword(*password);
    if (!cleared.empty()) {
      initializers::DB().Write([&](storage::Connection& tx) { models::ClearSettingsText(tx, 1, cleared); });
      // The columns changed after the wrapped save had finished, so the settings are loaded again
      // from the record.
      initializers::LoadSettings<models::Settings>();
    }
    // The save answered before these two changes, so the answer is made anew. The queue is woken
    // only after both are stored, so that it can work with the new values.
    if (password || !cleared.empty()) {
      mail::WakeMailQueue();
      answerSettings(ctx);
    }
  };
}

// An empty "to" is passed on as it is, which is how a request asks for the default recipient.
// Exceptions other than the two caught here go on to the caller.
void MailTest(http::Context& ctx) {
  // An empty request counts as {}, so the test can be sent without a body.
  const nlohmann::json body =
      nlohmann::json::parse(ctx.Req().body.empty() ? "{}" : ctx.Req().body, nullptr, false);
  std::string to;
  // The "contains" test must come first: "body" is const, and operator[] on a const object must
  // not be given a missing key. Null is treated like an absent "to".
  if (body.is_object() && body.contains("to") && !body["to"].is_null()) {
    if (!body["to"].is_string() || (!body["to"].get<std::string>().empty() &&
                                    !validation::IsEmailAddress(body["to"].get<std::string>()))) {
      controllers::SendValidationReport(ctx, {{"Email.To", "email", ""}});
      return;
    }
    to = body["to"].get<std::string>();
  }
  const std::string language = controllers::UserLanguage();
  try {
    mail::SendTestMessage(to, language);
  } catch (const mail::NoMailAccount&) {
    ctx.Status(409).SendJSON(
        nlohmann::json{{"message", i18n::Translate(language, "Najpierw ustaw konto poczty w ustawieniach")}}
            .dump());
    return;
  } catch (const mail::SmtpError& e) {
    ctx.Status(502).SendJSON(nlohmann::json{
        {"message", i18n::Translate(language, "Serwer poczty nie przyjął wiadomości")},
        {"error", e.what()}}.dump());
    return;
  }
  ctx.Status(200).SendJSON(R"({"status":"sent"})");
}

// The nested braces decide the JSON shape: a list of key and value pairs becomes an object, as for
// each language, while a list of plain strings becomes an array, as in "fields".
void MailTemplates(http::Context& ctx) {
  nlohmann::json data = nlohmann::json::object();
  for (const char* language : {"pl", "en", "ua"}) {
    const mail::MailTemplate t = mail::BuiltInTemplate(language);
    const mail::MailTemplate reminder = mail::BuiltInReminder(language);
    data[language] = {{"subject", t.subject},
                      {"text", t.text},
                      {"reminder_subject", reminder.subject},
                      {"reminder_text", reminder.text}};
  }
  ctx.Status(200).SendJSON(nlohmann::json{
      {"data", data},
      {"fields", {"number", "total", "due_date", "seller", "buyer", "ksef_number", "verify_url"}},
      {"reminder_fields",
       {"number", "issue_date", "total", "owed", "due_date", "days_overdue", "seller", "buyer",
        "bank_account",
        "ksef_number"}}}.dump());
}

}  // namespace quorvex::program
