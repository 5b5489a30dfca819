#pragma once
// The record endpoints, written once over the record type: read one or a list (GenericGet), create or
// update (GenericPost), soft-delete (GenericDelete), and for the settings row a fixed read
// (SettingsGet) and a create-or-update with after-write hooks (GenerPost). Answers in the envelope of
// controllers/envelope.h; failures without an answer of their own go to the error handler.

#include <any>
#include <exception>
#include <map>
#include <string>

#include "controllers/envelope.h"
#include "controllers/record_validation.h"
#include "initializers/database.h"
#include "platform/http/binding.h"
#include "platform/http/path_id.h"
#include "platform/storage/list_query.h"
#include "platform/storage/query.h"
#include "utils/log.h"

namespace quorvex::controllers {

// Decodes the request body into a fresh record and lets the record tidy what was typed (Normalize,
// when it has one). A body that does not decode is logged (the record and the field, never the body)
// and handed on: a
// field whose value does not decode as InvalidRequest naming the field ("Product.Price", rule
// "numeric"), a body that is wrong as a whole (malformed, nested too deep, not UTF-8) as InvalidRequest
// naming the record ("Product", rule "json", "depth" or "utf8"), an unsupported content type as
// HttpError 422.
template <storage::DescribedRecord R>
R BindRecord(http::Context& ctx) {
  R record{};
  const std::string name(storage::RecordName<R>());
  try {
    http::BindBody(ctx.Req(), record);
  } catch (const http::BindError& e) {
    ReportBindFailure(name, e.Field(), e.Kind());
    if (e.Field().empty()) {
      throw InvalidRequest({validation::ErrorResponse{name, e.Kind().empty() ? "json" : e.Kind(), ""}});
    }
    throw InvalidRequest(
        {validation::ErrorResponse{name + "." + e.Field(), e.Kind().empty() ? "type" : e.Kind(), ""}});
  } catch (const std::exception&) {
    ReportBindFailure(name, "", "unreadable");
    throw;
  }
  if constexpr (requires { record.Normalize(); }) record.Normalize();
  return record;
}

// The live record whose primary key equals the path's "id", compared as a bound value (so "7abc"
// finds nothing).
template <storage::DescribedRecord R>
R FindByIdText(storage::Database& db, std::string_view id) {
  return storage::FindByKeyText<R>(db, id);
}

// The list query of "sort" and "year": the order checked against R's columns, the year a bound value.
// Throws storage::ListQueryError for a value it refuses.
template <storage::DescribedRecord R>
storage::Query ListQuery(const http::Context& ctx) {
  storage::Query query;
  query.order = storage::OrderBy<R>(ctx.Query("sort"));
  const std::string year = ctx.Query("year");
  if (!year.empty()) {
    query.where = storage::YearCondition<R>();
    query.args = {year};
  }
  return query;
}

// GET with an optional "id": one record (404 "record not found" when there is none), or the list
// ordered by "sort" (default: most recently changed first) and filtered by "year". A row of the list
// that cannot be read is left out and named under "unreadable".
template <storage::DescribedRecord R>
void GenericGet(http::Context& ctx) {
  LogLine("Generic Get");
  const std::string_view id = ctx.Param("id");
  if (!id.empty()) {
    try {
      R record = FindByIdText<R>(initializers::DB(), id);
      SendData(ctx, record);
    } catch (const storage::RecordNotFound&) {
      SendPlainNotFound(ctx, kRecordNotFound);
    } catch (const std::exception& e) {
      SendReadFailure(ctx, e);
    }
    return;
  }
  try {
    storage::SkipUnreadableRows skipped;
    const nlohmann::json data = storage::Find<R>(initializers::DB(), ListQuery<R>(ctx));
    SendList(ctx, nlohmann::json{{"data", data}}, skipped.Rows());
  } catch (const std::exception& e) {
    SendReadFailure(ctx, e);
  }
}

// What a create or an update wrote.
enum class WriteOutcome { Invalid, Written, NoRowAffected };

// Validates the bound record and creates it (id 0) or updates the live record with that id (only the
// fields that are not zero values; an invoice keeps its stored lines). The check and the write run in
// one write transaction taken before the check, so two requests cannot both pass a check that the
// other's write would have failed (two invoices with one number in one year).
// The record is checked as the row it becomes: with the path's id (0 for a new one), whatever id the
// body gave, so that checks against stored rows (an invoice's own lines) see the right record.
template <storage::DescribedRecord R>
WriteOutcome ValidateAndWrite(int64_t id, R& record, std::vector<validation::ErrorResponse>& report) {
  record.ID = static_cast<uint64_t>(id);
  return initializers::DB().Write([&](storage::Connection& tx) {
    report = ValidateRecord(record, &tx);
    if (!report.empty()) return WriteOutcome::Invalid;
    if (id == 0) {
      storage::Insert(tx, record);
      return WriteOutcome::Written;
    }
    R stored = storage::FindByID<R>(tx, static_cast<uint64_t>(id));
    if (storage::Update(tx, stored, record) == 0) return WriteOutcome::NoRowAffected;
    record = std::move(stored);
    return WriteOutcome::Written;
  });
}

// POST with an optional "id" (absent or 0 creates) and one record as body.
template <storage::DescribedRecord R>
void GenericPost(http::Context& ctx) {
  const int64_t id = http::ParseId(ctx);
  R record = BindRecord<R>(ctx);
  std::vector<validation::ErrorResponse> report;
  switch (ValidateAndWrite(id, record, report)) {
    case WriteOutcome::Invalid:
      SendValidationReport(ctx, report);
      return;
    case WriteOutcome::NoRowAffected:
      SendPlainNotFound(ctx, kNoRecordAffected);
      return;
    case WriteOutcome::Written:
      Logf("{} {} {}", storage::RecordName<R>(), record.ID, id == 0 ? "created" : "updated");
      SendData(ctx, record);
      return;
  }
}

// DELETE of the live record with the path's "id" (soft delete with the record's delete hook).
template <storage::DescribedRecord R>
void GenericDelete(http::Context& ctx) {
  const int64_t id = http::ParseId(ctx);
  storage::Database& db = initializers::DB();
  R record = storage::FindByID<R>(db, static_cast<uint64_t>(id));
  if (storage::Delete(db, record) == 0) throw storage::RecordNotFound();
  ctx.Status(200).SendJSON(R"({"status":"ok"})");
}

// GET of the settings row with id 1; 400 {"error": text} when it cannot be read.
template <storage::DescribedRecord R>
void SettingsGet(http::Context& ctx) {
  try {
    SendData(ctx, storage::FindByID<R>(initializers::DB(), 1));
  } catch (const std::exception& e) {
    ctx.Status(400).SendJSON(nlohmann::json{{"error", e.what()}}.dump());
  }
}

// Hooks of GenerPost by key: "HookAfterUpdate", "HookAfterAdd". A value is run only when it holds an
// http::Handler.
using HookMap = std::map<std::string, std::any, std::less<>>;

namespace generic_detail {

struct HookTexts {
  const char* key;
  const char* exists;
  const char* correct;
  const char* incorrect;
};
inline constexpr HookTexts kAfterUpdate{"HookAfterUpdate", "HookAfterUpdate exists",
                                        "Key exists and is a function with the correct signature",
                                        "Function with the incorrect signature"};
inline constexpr HookTexts kAfterAdd{"HookAfterAdd", "HookAfterAdd exists",
                                     "HookAfterAdd: Key exists and is a function with the correct signature",
                                     "HookAfterAdd:Function with the incorrect signature"};

// Runs the hook under texts.key with the record stored as the request-local value "record".
template <class R>
void runHook(const HookMap& hooks, const HookTexts& texts, http::Context& ctx, const R& record) {
  const auto it = hooks.find(texts.key);
  if (it == hooks.end()) {
    Print("Key does not exist\n");
    return;
  }
  Print(std::string(texts.exists) + "\n");
  const auto* hook = std::any_cast<http::Handler>(&it->second);
  if (hook == nullptr || !*hook) {
    Print(std::string(texts.incorrect) + "\n");
    return;
  }
  Print(std::string(texts.correct) + "\n");
  ctx.Locals()["record"] = record;
  (*hook)(ctx);
}

}  // namespace generic_detail

// POST with an optional "id" (absent or 0 creates) and one record as body, running the hook of the
// map after the write: "HookAfterUpdate" after an update, "HookAfterAdd" after a create. The hook
// runs right after the write, also when the write failed; then the outcome is answered. Unlike
// GenericPost, an update writes the texts and flags the body names even when empty (besides the
// fields that are not zero values): the settings form is edited as a whole, and a field emptied
// there must be emptied.
template <storage::DescribedRecord R>
http::Handler GenerPost(HookMap hooks) {
  return [hooks = std::move(hooks)](http::Context& ctx) {
    const int64_t id = http::ParseId(ctx);
    R record = BindRecord<R>(ctx);
    const auto report = ValidateRecord(record);
    if (!report.empty()) {
      SendValidationReport(ctx, report);
      return;
    }
    storage::Database& db = initializers::DB();
    std::exception_ptr failure;
    int changed = 0;
    if (id != 0) {
      R stored = storage::FindByID<R>(db, static_cast<uint64_t>(id));
      try {
        changed = storage::Update(db, stored, record, storage::SaveLines::Skip, http::NamedKeys(ctx.Req()));
      } catch (...) {
        failure = std::current_exception();
      }
      record = std::move(stored);
      generic_detail::runHook(hooks, generic_detail::kAfterUpdate, ctx, record);
    } else {
      try {
        storage::Insert(db, record);
        changed = 1;
      } catch (...) {
        failure = std::current_exception();
      }
      LogLine("Checking HOOK!!!!");
      generic_detail::runHook(hooks, generic_detail::kAfterAdd, ctx, record);
    }
    if (failure) std::rethrow_exception(failure);
    if (changed == 0) {
      SendPlainNotFound(ctx, kNoRecordAffected);
      return;
    }
    SendData(ctx, record);
  };
}

}  // namespace quorvex::controllers
