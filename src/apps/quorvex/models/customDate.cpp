/*
 * Turns calendar dates into text, JSON and database values and back. A CustomDate holds an
 * optional moment: dates built or parsed here are stored as midnight with a zero offset, while a
 * full timestamp read from a column keeps its time, and only its local day is shown. Writing goes
 * through Text(), so the time of day is dropped on the way out.
 */
#include "apps/quorvex/models/customDate.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/validation/date.h"

namespace quorvex::models {

using namespace std::chrono;

namespace {

// Rounds down rather than toward zero, so moments before 1970 also fall on the right day.
year_month_day civil(const storage::Timestamp& t) { return year_month_day{floor<days>(t.Local())}; }

}  // namespace

CustomDate CustomDate::FromYMD(int y, unsigned m, unsigned d) {
  year_month_day ymd{year(y), month(m), day(d)};
  // No year range here: this builds dates the program computes (a due date may fall in 2100); typed
  // dates are held to the range where they are read (Parse).
  if (!ymd.ok()) throw std::runtime_error(fmt::format("{:04}-{:02}-{:02}: day out of range", y, m, d));
  return CustomDate(storage::Timestamp{sys_days{ymd}, 0});
}

CustomDate CustomDate::Parse(std::string_view text) {
  return CustomDate(storage::Timestamp{validation::ParseDate(text), 0});
}

// Year, Month and Day go through here and so throw on an absent date; Text tests for it first and
// gives "".
const storage::Timestamp& CustomDate::Moment() const {
  if (!moment_) throw std::logic_error("CustomDate is absent");
  return *moment_;
}

int CustomDate::Year() const { return static_cast<int>(civil(Moment()).year()); }
unsigned CustomDate::Month() const { return static_cast<unsigned>(civil(Moment()).month()); }
unsigned CustomDate::Day() const { return static_cast<unsigned>(civil(Moment()).day()); }

std::string CustomDate::Text() const {
  if (!moment_) return "";
  return fmt::format("{:04}-{:02}-{:02}", Year(), Month(), Day());
}

void to_json(nlohmann::json& j, const CustomDate& date) {
  if (date.IsSet()) {
    j = date.Text();
  } else {
    j = nullptr;
  }
}

void from_json(const nlohmann::json& j, CustomDate& date) {
  if (j.is_null()) {
    date.Reset();
    return;
  }
  if (!j.is_string()) {
    throw std::runtime_error(fmt::format("json: cannot unmarshal {} into a date", j.type_name()));
  }
  const std::string& text = j.get_ref<const std::string&>();
  if (text.empty()) {
    date.Reset();  // a field left empty: no date
    return;
  }
  date = CustomDate::Parse(text);
}

void BindValue(SQLite::Statement& statement, int index, const CustomDate& date) {
  if (date.IsSet()) {
    statement.bind(index, date.Text());
  } else {
    // Binding without a value stores NULL, which ReadValue turns back into an absent date.
    statement.bind(index);
  }
}

void ReadValue(const SQLite::Column& column, CustomDate& date) {
  if (column.isNull()) {
    date.Reset();
  } else if (column.isText() || column.isBlob()) {
    std::string text = column.getString();
    // Ten characters is the length of a plain date such as 2024-05-31; text of another length is
    // read as a timestamp.
    date = text.size() == 10 ? CustomDate::Parse(text) : CustomDate(storage::ParseTimestamp(text));
  } else {
    throw std::runtime_error(
        fmt::format("unsupported scan type for CustomDate: {}", column.isInteger() ? "int64" : "float64"));
  }
}

}  // namespace quorvex::models
