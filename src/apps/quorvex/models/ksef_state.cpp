/*
 * Translates the KSeF enums to and from the texts used in the database and in JSON. Each enum has
 * one text function, and its parser searches an array of the values for the one with that text, so
 * the spelling is written once. BindValue and ReadValue serve SQLite columns, to_json and
 * from_json serve nlohmann::json. The two directions of reading differ: a column with unknown text
 * falls back to a default, while JSON with unknown text throws.
 */
#include "apps/quorvex/models/ksef_state.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace quorvex::models {

namespace {

// The parsers know only the values in these arrays. A new enumerator left out here would still be
// written, but would read back from a column as the default.
constexpr KsefState kStates[] = {KsefState::None, KsefState::Queued,   KsefState::Sending,
                                 KsefState::Sent, KsefState::Rejected, KsefState::Offline};
constexpr OfflineMode kModes[] = {OfflineMode::None, OfflineMode::Offline24, OfflineMode::Unavailable,
                                  OfflineMode::Emergency};
constexpr SubmissionStage kStages[] = {SubmissionStage::Queued,   SubmissionStage::Uploading,
                                       SubmissionStage::Uploaded, SubmissionStage::Numbered,
                                       SubmissionStage::Done,     SubmissionStage::Rejected};

}  // namespace

// None is written as the empty text, so ParseKsefState("") gives None and not nullopt. The return
// after the switch is for a value outside the enumerators.
std::string_view KsefStateText(KsefState state) {
  switch (state) {
    case KsefState::None:
      return "";
    case KsefState::Queued:
      return "queued";
    case KsefState::Sending:
      return "sending";
    case KsefState::Sent:
      return "sent";
    case KsefState::Rejected:
      return "rejected";
    case KsefState::Offline:
      return "offline";
  }
  return "";
}

std::optional<KsefState> ParseKsefState(std::string_view text) {
  for (KsefState state : kStates) {
    if (text == KsefStateText(state)) return state;
  }
  return std::nullopt;
}

std::string_view OfflineModeText(OfflineMode mode) {
  switch (mode) {
    case OfflineMode::None:
      return "";
    case OfflineMode::Offline24:
      return "offline24";
    case OfflineMode::Unavailable:
      // The same text as KsefState::Offline, but in a separate set: each text must go to the
      // parser of its own enum.
      return "offline";
    case OfflineMode::Emergency:
      return "emergency";
  }
  return "";
}

std::optional<OfflineMode> ParseOfflineMode(std::string_view text) {
  for (OfflineMode mode : kModes) {
    if (text == OfflineModeText(mode)) return mode;
  }
  return std::nullopt;
}

std::string_view StageText(SubmissionStage stage) {
  switch (stage) {
    case SubmissionStage::Queued:
      return "queued";
    case SubmissionStage::Uploading:
      return "uploading";
    case SubmissionStage::Uploaded:
      return "uploaded";
    case SubmissionStage::Numbered:
      return "numbered";
    case SubmissionStage::Done:
      return "done";
    case SubmissionStage::Rejected:
      return "rejected";
  }
  // No stage has an empty text, so the fallback is "done" and parsing "" gives nullopt.
  return "done";
}

std::optional<SubmissionStage> ParseStage(std::string_view text) {
  for (SubmissionStage stage : kStages) {
    if (text == StageText(stage)) return stage;
  }
  return std::nullopt;
}

// Differs from IsOnItsWay only in counting Sent; None and Rejected belong to neither.
bool IsSubmitted(KsefState state) {
  return state == KsefState::Queued || state == KsefState::Sending || state == KsefState::Sent ||
         state == KsefState::Offline;
}

bool IsOnItsWay(KsefState state) {
  return state == KsefState::Queued || state == KsefState::Sending || state == KsefState::Offline;
}

// Numbered is open but no longer pending; Done and Rejected are neither.
bool IsOpen(SubmissionStage stage) { return IsPending(stage) || stage == SubmissionStage::Numbered; }

bool IsPending(SubmissionStage stage) {
  return stage == SubmissionStage::Queued || stage == SubmissionStage::Uploading ||
         stage == SubmissionStage::Uploaded;
}

void BindValue(SQLite::Statement& statement, int index, KsefState state) {
  // SQLiteCpp copies a bound std::string, so the temporary may end with this statement.
  statement.bind(index, std::string(KsefStateText(state)));
}

// Never fails on content: NULL and unknown text both become None, so one odd row does not stop a
// read.
void ReadValue(const SQLite::Column& column, KsefState& state) {
  state = column.isNull() ? KsefState::None : ParseKsefState(column.getString()).value_or(KsefState::None);
}

void to_json(nlohmann::json& j, KsefState state) { j = std::string(KsefStateText(state)); }

void from_json(const nlohmann::json& j, KsefState& state) {
  // Anything but a string is refused, null included, while "" is accepted as None. On a throw
  // `state` keeps its value.
  const std::optional<KsefState> read = j.is_string() ? ParseKsefState(j.get<std::string>()) : std::nullopt;
  if (!read) throw std::runtime_error("not a KSeF state");
  state = *read;
}

void BindValue(SQLite::Statement& statement, int index, OfflineMode mode) {
  statement.bind(index, std::string(OfflineModeText(mode)));
}

void ReadValue(const SQLite::Column& column, OfflineMode& mode) {
  mode =
      column.isNull() ? OfflineMode::None : ParseOfflineMode(column.getString()).value_or(OfflineMode::None);
}

void to_json(nlohmann::json& j, OfflineMode mode) { j = std::string(OfflineModeText(mode)); }

void from_json(const nlohmann::json& j, OfflineMode& mode) {
  const std::optional<OfflineMode> read =
      j.is_string() ? ParseOfflineMode(j.get<std::string>()) : std::nullopt;
  if (!read) throw std::runtime_error("not an offline mode");
  mode = *read;
}

void BindValue(SQLite::Statement& statement, int index, SubmissionStage stage) {
  statement.bind(index, std::string(StageText(stage)));
}

void ReadValue(const SQLite::Column& column, SubmissionStage& stage) {
  // Falls back to Done, which IsOpen counts as closed, so an unreadable stage is not taken for a
  // submission in progress.
  stage = column.isNull() ? SubmissionStage::Done
                          : ParseStage(column.getString()).value_or(SubmissionStage::Done);
}

void to_json(nlohmann::json& j, SubmissionStage stage) { j = std::string(StageText(stage)); }

void from_json(const nlohmann::json& j, SubmissionStage& stage) {
  // Unlike the other two enums, an empty string is refused here.
  const std::optional<SubmissionStage> read = j.is_string() ? ParseStage(j.get<std::string>()) : std::nullopt;
  if (!read) throw std::runtime_error("not a submission stage");
  stage = *read;
}

}  // namespace quorvex::models
