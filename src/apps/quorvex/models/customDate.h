#pragma once
// CustomDate: a calendar date without a time of day, which may be absent. Its text form, on the API and
// in the database, is YYYY-MM-DD; absence is JSON null and SQL NULL. A date read from text is midnight
// UTC at the start of that day, so it reads back as the same calendar date in any local time zone.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/storage/timestamp.h"

namespace SQLite {
class Column;
class Statement;
}  // namespace SQLite

namespace quorvex::models {

class CustomDate {
 public:
  CustomDate() = default;  // absent
  explicit CustomDate(storage::Timestamp moment) : moment_(moment) {}

  // Midnight UTC of that day. Throws std::runtime_error for a day that does not exist.
  static CustomDate FromYMD(int year, unsigned month, unsigned day);

  // Reads exactly YYYY-MM-DD (a day that exists, nothing around it) with validation::ParseDate, the one
  // reader of dates given as text. Throws std::runtime_error with the reason otherwise,
  // storage::YearOutOfRange for a year outside 1900-2099.
  static CustomDate Parse(std::string_view text);

  bool IsSet() const { return moment_.has_value(); }
  void Reset() { moment_.reset(); }

  // The wrapped moment and its calendar parts, in the moment's own zone; they require a present date
  // and throw std::logic_error otherwise.
  const storage::Timestamp& Moment() const;
  int Year() const;
  unsigned Month() const;
  unsigned Day() const;

  // YYYY-MM-DD; empty for an absent date.
  std::string Text() const;

  bool operator==(const CustomDate& other) const { return moment_ == other.moment_; }

 private:
  std::optional<storage::Timestamp> moment_;
};

// Name of the data type and the column declaration that the storage layer uses for these fields.
inline constexpr std::string_view kCustomDateDataType = "date";
inline constexpr std::string_view kCustomDateColumnType = "DATE";

// JSON: null, or a string with the text form.
void to_json(nlohmann::json& j, const CustomDate& date);
// Null or an empty string makes the date absent; a string that is not a date throws std::runtime_error
// (storage::YearOutOfRange for a date outside 1900-2099), which the record's reader reports as the
// field's "date" refusal: a date is never dropped nor moved. Any other JSON kind throws too.
void from_json(const nlohmann::json& j, CustomDate& date);

// Database value: NULL or the text form.
void BindValue(SQLite::Statement& statement, int index, const CustomDate& date);
// NULL gives an absent date; text is read as a moment (a date, or a stored timestamp); any other
// kind of value throws "unsupported scan type for CustomDate: <type>".
void ReadValue(const SQLite::Column& column, CustomDate& date);

}  // namespace quorvex::models
