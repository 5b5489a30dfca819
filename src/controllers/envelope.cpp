/*
 * Builds the JSON answers that request handlers send: data, lists, validation reports and
 * failures. Both forms of SendList build their text through listText, which names the rows that
 * could not be read. For a failed read, SendReadFailure first lets SendUnavailable claim the
 * exception as a database fault and answers 400 itself only when that declines.
 */
#include "controllers/envelope.h"

#include <cstdio>

#include "i18n/i18n.h"
#include "initializers/settings.h"
#include "platform/files/secret_file.h"
#include "platform/storage/database.h"
#include "platform/storage/list_query.h"
#include "utils/log.h"

namespace quorvex::controllers {

void SendData(http::Context& ctx, const nlohmann::json& data) {
  ctx.Status(200).SendJSON(nlohmann::json{{"data", data}}.dump());
}

// SendBindFailure builds the same message and "errors" list by hand, so a client reads both alike;
// change the two together.
nlohmann::json ValidationReportBody(const std::vector<validation::ErrorResponse>& report) {
  return nlohmann::json{{"message", "data validation error"}, {"errors", report}};
}

namespace {

// The answer object's text, with "unreadable" added when rows were left out.
std::string listText(nlohmann::json answer, const std::vector<storage::UnreadableRow>& unreadable) {
  // The key is added only when rows were left out, so its presence alone tells the client that the
  // list is incomplete.
  if (!unreadable.empty()) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : unreadable) {
      rows.push_back({{"table", row.table}, {"id", row.id}, {"message", row.reason}});
    }
    answer["unreadable"] = std::move(rows);
  }
  // Bytes that are not valid UTF-8 become U+FFFD; the default handler would throw, and one bad
  // text would cost the whole list.
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void SendList(http::Context& ctx, nlohmann::json answer,
              const std::vector<storage::UnreadableRow>& unreadable) {
  ctx.Status(200).SendJSON(listText(std::move(answer), unreadable));
}

// Splices dataJson in as text without parsing it, so it must be one complete JSON value. The
// answer must be an object, even if empty (a null would print as "null"), and must not hold "data"
// itself.
void SendList(http::Context& ctx, std::string dataJson, nlohmann::json answer,
              const std::vector<storage::UnreadableRow>& unreadable) {
  const std::string rest = listText(std::move(answer), unreadable);  // "{}" or "{...}"
  dataJson.insert(0, "{\"data\":");
  if (rest.size() > 2) {
    dataJson += ',';
    // Copies from index 1, dropping the opening brace: [1] and {"total":1} become
    // {"data":[1],"total":1}, closed by the brace of rest.
    dataJson.append(rest, 1);
  } else {
    dataJson += '}';
  }
  ctx.Status(200).SendJSON(std::move(dataJson));
}

void SendValidationReport(http::Context& ctx, const std::vector<validation::ErrorResponse>& report) {
  ctx.Status(400).SendJSON(ValidationReportBody(report).dump());
}

// Here "status" holds a plain string, whereas SendReadFailure puts an object with a "message"
// under the same key.
void SendStatusText(http::Context& ctx, const std::string& text) {
  ctx.Status(400).SendJSON(nlohmann::json{{"status", text}}.dump());
}

std::string UserLanguage() {
  const auto settings = initializers::CurrentSettings();
  const auto it = settings->find("Language");
  // A missing, empty or non-string setting falls back to "pl".
  if (it != settings->end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
    return it->get<std::string>();
  }
  return "pl";
}

// Returns true only after it has answered 503. On false nothing was sent, and the caller must
// still answer.
bool SendUnavailable(http::Context& ctx, const std::exception& failure) {
  const char* key = nullptr;
  storage::Unavailable kind = storage::UnavailableKind(failure);
  // A secret kept beside the database (the KSeF token) fails on the same disk for the same reasons.
  if (const auto* secret = dynamic_cast<const files::SecretNotWritten*>(&failure)) {
    // Other causes keep the kind that UnavailableKind found.
    if (secret->Why() == files::SecretNotWritten::Cause::DiskFull) kind = storage::Unavailable::DiskFull;
    if (secret->Why() == files::SecretNotWritten::Cause::ReadOnly) kind = storage::Unavailable::ReadOnly;
  }
  // There is no default: each kind but No must set key, which is translated below, so a new kind
  // needs its own case.
  switch (kind) {
    case storage::Unavailable::No:
      return false;
    case storage::Unavailable::DiskFull:
      // The Polish sentence is itself the key passed to Translate, so rewording it changes which
      // translation is looked up.
      key = "Brak miejsca na dysku: zmiany nie zostały zapisane.";
      break;
    case storage::Unavailable::ReadOnly:
      key = "Plik bazy danych jest tylko do odczytu: zmiany nie zostały zapisane.";
      break;
    case storage::Unavailable::Damaged:
      key = "Plik bazy danych jest uszkodzony. Uruchom program ponownie, aby przywrócić kopię zapasową.";
      break;
    case storage::Unavailable::Unreachable:
      key = "Nie można odczytać ani zapisać pliku bazy danych.";
      break;
  }
  Logf("error:  database unavailable: {}", failure.what());
  ctx.Status(503).SendJSON(nlohmann::json{{"message", i18n::Translate(UserLanguage(), key)}}.dump());
  return true;
}

void SendBindFailure(http::Context& ctx, const std::string& field, const std::string& kind,
                     const std::string& message) {
  nlohmann::json entry{{"field", field}, {"validation", kind}, {"value", ""}, {"message", message}};
  ctx.Status(400).SendJSON(
      nlohmann::json{{"message", "data validation error"}, {"errors", nlohmann::json::array({entry})}}.dump(
          -1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void SendReadFailure(http::Context& ctx, const std::exception& failure) {
  if (SendUnavailable(ctx, failure)) return;
  std::string message = "storage failure";
  // Only a list query error shows its own text to the client; other failures are logged and
  // answered with the general message.
  if (dynamic_cast<const storage::ListQueryError*>(&failure) != nullptr) {
    message = failure.what();
  } else {
    LogLine(failure.what());
  }
  ctx.Status(400).SendJSON(nlohmann::json{{"status", {{"message", message}}}}.dump());
}

void SendPlainNotFound(http::Context& ctx, const std::string& text) { ctx.Status(404).SendString(text); }

// Only logs; the answer is sent elsewhere. An empty field drops the dot and an empty kind reads
// "json": record "invoice" alone gives "request body refused: invoice (json)".
void ReportBindFailure(std::string_view record, std::string_view field, std::string_view kind) {
  Logf("request body refused: {}{}{} ({})", record, field.empty() ? "" : ".", field,
       kind.empty() ? "json" : kind);
}

}  // namespace quorvex::controllers
