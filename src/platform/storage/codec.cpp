/*
 * Turns SQLite column values back into the program's field types, undoing what the BindValue
 * overloads store. Since SQLite columns can hold any storage class, the readers look at the class
 * actually stored or check the result, and throw rather than pass on invalid text or non-finite
 * numbers. The optional overload handles NULL before calling these, so their own NULL handling
 * serves plain fields.
 */
#include "platform/storage/codec.h"

#include <fmt/format.h>

#include <cmath>

#include "utils/text/utf8.h"

namespace quorvex::storage {

void ReadValue(const SQLite::Column& c, std::string& v) {
  v = c.isNull() ? std::string() : c.getString();
  if (!utf8::IsValid(v))
    throw Error(fmt::format("column {} holds text that is not valid UTF-8", c.getName()));
}

void ReadValue(const SQLite::Column& c, bool& v) {
  // Text is matched against these exact spellings, and any other text reads as false. NULL takes
  // the numeric branch, where SQLite converts it to 0, hence false.
  if (c.isText()) {
    std::string text = c.getString();
    v = text == "1" || text == "true" || text == "TRUE" || text == "True" || text == "t" || text == "T";
  } else {
    v = c.getInt64() != 0;
  }
}

void ReadValue(const SQLite::Column& c, int64_t& v) { v = c.getInt64(); }
// Undoes the cast in BindValue: 2^64 - 1 is stored as -1 and comes back as 2^64 - 1.
void ReadValue(const SQLite::Column& c, uint64_t& v) { v = static_cast<uint64_t>(c.getInt64()); }
void ReadValue(const SQLite::Column& c, float& v) {
  v = static_cast<float>(c.getDouble());
  // Checked after narrowing, so a finite double beyond float's range, such as 1e300, is refused
  // too.
  if (!std::isfinite(v)) throw Error(fmt::format("column {} holds a number that is not finite", c.getName()));
}
void ReadValue(const SQLite::Column& c, double& v) {
  v = c.getDouble();
  if (!std::isfinite(v)) throw Error(fmt::format("column {} holds a number that is not finite", c.getName()));
}

void ReadValue(const SQLite::Column& c, money::Decimal& v) {
  if (c.isNull()) {
    v = money::Decimal();
  } else if (c.isInteger()) {
    // Integers are taken directly rather than through a double, which would lose digits above
    // 2^53.
    v = money::Decimal::FromInt(c.getInt64());
  } else if (c.isFloat()) {
    v = money::Decimal::FromDouble(c.getDouble());  // throws for a non-finite number
  } else {
    const std::string text = c.getString();
    // A text kept as text by a NUMERIC column is not a plain number; a long one would be slow to read.
    if (text.size() > 64) throw Error(fmt::format("column {} holds a number too long to read", c.getName()));
    v = money::Decimal::FromString(text);
  }
}

void ReadValue(const SQLite::Column& c, Timestamp& v) {
  v = c.isNull() ? Timestamp{} : ParseTimestamp(c.getString());
}

}  // namespace quorvex::storage
