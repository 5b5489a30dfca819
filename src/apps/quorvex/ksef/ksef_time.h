#pragma once
// The moments KSeF names in its exports (permanentStorageDate, the high water mark): ISO 8601 with a
// fraction of a second and an offset, e.g. "2025-09-11T11:40:40.266578+00:00".

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::ksef {

using KsefTime = std::chrono::sys_time<std::chrono::microseconds>;

// "YYYY-MM-DDTHH:MM:SS", an optional fraction (up to 7 digits, kept to the microsecond), then "Z" or
// "+HH:MM"/"-HH:MM". Nothing for any other text (a moment without an offset, which KSeF would read as
// Warsaw time, included).
std::optional<KsefTime> ParseKsefTime(std::string_view text);

// The moment in UTC with six digits of fraction: "2025-09-11T11:40:40.266578+00:00".
std::string KsefTimeText(KsefTime time);

}  // namespace quorvex::ksef
