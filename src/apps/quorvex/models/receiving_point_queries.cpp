// The statements of the download's points (models/receiving_point.h).
#include "apps/quorvex/models/receiving_point.h"
#include "platform/storage/query.h"

namespace quorvex::models {

namespace {

// All three parts of the key must match, so each role of a business has its own point in each
// environment.
std::optional<ReceivingPoint> find(storage::Connection& connection, const std::string& environment,
                                   const std::string& nip, const std::string& subjectType) {
  std::vector<ReceivingPoint> found = storage::Find<ReceivingPoint>(
      connection, storage::Query("`environment` = ? AND `nip` = ? AND `subject_type` = ?",
                                 {environment, nip, subjectType}, "`id`", 1));
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

}  // namespace

std::optional<std::string> ReceivingPointOf(storage::Connection& connection, const std::string& environment,
                                            const std::string& nip, const std::string& subjectType) {
  std::optional<ReceivingPoint> point = find(connection, environment, nip, subjectType);
  // A row with an empty point counts as no point, leaving callers a single case for "nothing
  // downloaded yet".
  if (!point || point->Point.empty()) return std::nullopt;
  return point->Point;
}

// Updates the key's row or inserts it the first time. The new point is not compared with the old
// one, so an earlier value moves it back; keeping it advancing is up to the caller.
void MoveReceivingPoint(storage::Connection& tx, const std::string& environment, const std::string& nip,
                        const std::string& subjectType, const std::string& point) {
  // Searched through the caller's transaction, so a row inserted earlier in the same write is
  // found and updated, not duplicated.
  if (std::optional<ReceivingPoint> kept = find(tx, environment, nip, subjectType)) {
    tx.Exec("UPDATE `ksef_receiving_points` SET `point` = ?, `updated_at` = ? WHERE `id` = ?",
            {point, storage::FormatTimestamp(storage::Now()), static_cast<int64_t>(kept->ID)});
    return;
  }
  ReceivingPoint fresh;
  fresh.Environment = environment;
  fresh.Nip = nip;
  fresh.SubjectType = subjectType;
  fresh.Point = point;
  storage::Insert(tx, fresh);
}

}  // namespace quorvex::models
