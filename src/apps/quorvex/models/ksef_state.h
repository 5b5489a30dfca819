#pragma once
// The states of sending to KSeF and their text forms, the one place that spells them.
//
// KsefState: what an invoice shows (the `ksef_state` column, "ksef_state" in the API):
//   ""         never sent;
//   "queued"   waits in the queue (or was handed back to it after a failure);
//   "sending"  handed to KSeF, its outcome not known yet;
//   "sent"     KSeF gave it its number;
//   "rejected" KSeF refused it: a draft again, to be corrected and sent anew;
//   "offline"  issued offline, waiting to be sent as such.
// OfflineMode: how an invoice issued offline was issued (the `ksef_offline_mode` column,
// "ksef_offline_mode" in the API), which sets its deadline (models/offline_deadline.h):
//   ""          not issued offline;
//   "offline24" the user's choice, whatever the state of KSeF;
//   "offline"   KSeF is unavailable (announced by the Ministry);
//   "emergency" KSeF has failed (an emergency announced by the Ministry).
// SubmissionStage: what the sending queue does next with one submission (models/ksef_submission.h).

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace SQLite {
class Column;
class Statement;
}  // namespace SQLite

namespace quorvex::models {

enum class KsefState { None, Queued, Sending, Sent, Rejected, Offline };

enum class OfflineMode { None, Offline24, Unavailable, Emergency };

enum class SubmissionStage {
  Queued,     // "queued": not yet sent (or to be sent again): send it in the current session
  Uploading,  // "uploading": recorded just before the send; found so, the session's list decides
  Uploaded,   // "uploaded": KSeF took it: poll its status
  Numbered,   // "numbered": KSeF gave it its number: fetch the UPO once the session is closed
  Done,       // "done": the UPO is kept (or given up on)
  Rejected,   // "rejected": KSeF refused it
};

std::string_view KsefStateText(KsefState state);
std::optional<KsefState> ParseKsefState(std::string_view text);
std::string_view OfflineModeText(OfflineMode mode);
std::optional<OfflineMode> ParseOfflineMode(std::string_view text);
std::string_view StageText(SubmissionStage stage);
std::optional<SubmissionStage> ParseStage(std::string_view text);

// On its way or in KSeF (queued, sending, sent, offline): not to be queued again.
bool IsSubmitted(KsefState state);
// Waiting for the queue (queued, sending, offline): the list's "queued" filter.
bool IsOnItsWay(KsefState state);
// The stages of a submission still on its way, and of those whose invoice is not yet in KSeF.
bool IsOpen(SubmissionStage stage);     // queued, uploading, uploaded, numbered
bool IsPending(SubmissionStage stage);  // queued, uploading, uploaded

// Storage (found by argument-dependent lookup). A state never sent is the zero value, so a partial update
// never writes it over a stored state; a text naming no state (none of this program's) reads as never
// sent. A stage naming none reads as done: nothing more is done with it.
inline bool IsZero(KsefState state) { return state == KsefState::None; }
void BindValue(SQLite::Statement& statement, int index, KsefState state);
void ReadValue(const SQLite::Column& column, KsefState& state);
void to_json(nlohmann::json& j, KsefState state);
void from_json(const nlohmann::json& j, KsefState& state);
inline std::string_view TextOf(KsefState state) { return KsefStateText(state); }

inline bool IsZero(OfflineMode mode) { return mode == OfflineMode::None; }
void BindValue(SQLite::Statement& statement, int index, OfflineMode mode);
void ReadValue(const SQLite::Column& column, OfflineMode& mode);
void to_json(nlohmann::json& j, OfflineMode mode);
void from_json(const nlohmann::json& j, OfflineMode& mode);
inline std::string_view TextOf(OfflineMode mode) { return OfflineModeText(mode); }

inline bool IsZero(SubmissionStage) { return false; }
void BindValue(SQLite::Statement& statement, int index, SubmissionStage stage);
void ReadValue(const SQLite::Column& column, SubmissionStage& stage);
void to_json(nlohmann::json& j, SubmissionStage stage);
void from_json(const nlohmann::json& j, SubmissionStage& stage);
inline std::string_view TextOf(SubmissionStage stage) { return StageText(stage); }

}  // namespace quorvex::models
