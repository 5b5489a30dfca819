#pragma once
// ReceivingPoint: how far the download of invoices from KSeF has come, for one KSeF environment,
// business (NIP) and role the business has on the invoices ("Subject2" buyer, "Subject3" third party,
// "SubjectAuthorized"): KSeF's permanent storage date the next export starts from, as KSeF gave it.
// It moves in the same write that keeps the package's invoices, so a run cut short starts again where
// the last kept package ended.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/storage/record.h"

namespace quorvex::storage {
class Connection;
}

namespace quorvex::models {

struct ReceivingPoint {
  uint64_t ID = 0;
  std::string Environment;
  std::string Nip;
  std::string SubjectType;
  std::string Point;
  storage::Timestamp CreatedAt;
  storage::Timestamp UpdatedAt;
  std::optional<storage::Timestamp> DeletedAt;
};

using storage::N;

// clang-format off
inline constexpr auto kReceivingPointRecord = storage::Describe<ReceivingPoint>("ReceivingPoint", "ksef_receiving_points", {},
    //         field          member                        JSON (S) rules column          declaration
    storage::F("ID",          &ReceivingPoint::ID,          "", N, "", "id",           "integer"),
    storage::F("Environment", &ReceivingPoint::Environment, "", N, "", "environment",  "text"),
    storage::F("Nip",         &ReceivingPoint::Nip,         "", N, "", "nip",          "text"),
    storage::F("SubjectType", &ReceivingPoint::SubjectType, "", N, "", "subject_type", "text"),
    storage::F("Point",       &ReceivingPoint::Point,       "", N, "", "point",        "text"),
    storage::F("CreatedAt",   &ReceivingPoint::CreatedAt,   "", N, "", "created_at",   "datetime"),
    storage::F("UpdatedAt",   &ReceivingPoint::UpdatedAt,   "", N, "", "updated_at",   "datetime"),
    storage::F("DeletedAt",   &ReceivingPoint::DeletedAt,   "", N, "", "deleted_at",   "datetime"));
// clang-format on

constexpr const auto& RecordOf(const ReceivingPoint*) { return kReceivingPointRecord; }

// The point of that environment, business and role; nothing before the first kept package.
std::optional<std::string> ReceivingPointOf(storage::Connection& connection, const std::string& environment,
                                            const std::string& nip, const std::string& subjectType);
// Sets it, inside the caller's write.
void MoveReceivingPoint(storage::Connection& tx, const std::string& environment, const std::string& nip,
                        const std::string& subjectType, const std::string& point);

}  // namespace quorvex::models
