#include "platform/storage/codec.h"

#include <fmt/format.h>

namespace quorvex::storage {

void ReadValue(const SQLite::Column& c, std::string& v) { v = c.isNull() ? std::string() : c.getString(); }

void ReadValue(const SQLite::Column& c, bool& v) {
  if (c.isText()) {
    std::string text = c.getString();
    v = text == "1" || text == "true" || text == "TRUE" || text == "True" || text == "t" || text == "T";
  } else {
    v = c.getInt64() != 0;
  }
}

void ReadValue(const SQLite::Column& c, int64_t& v) { v = c.getInt64(); }
void ReadValue(const SQLite::Column& c, uint64_t& v) { v = static_cast<uint64_t>(c.getInt64()); }
void ReadValue(const SQLite::Column& c, float& v) { v = static_cast<float>(c.getDouble()); }
void ReadValue(const SQLite::Column& c, double& v) { v = c.getDouble(); }

void ReadValue(const SQLite::Column& c, money::Decimal& v) {
  if (c.isNull()) {
    v = money::Decimal();
  } else if (c.isInteger()) {
    v = money::Decimal::FromInt(c.getInt64());
  } else if (c.isFloat()) {
    v = money::Decimal::FromDouble(c.getDouble());
  } else {
    v = money::Decimal::FromString(c.getString());
  }
}

void ReadValue(const SQLite::Column& c, Timestamp& v) {
  v = c.isNull() ? Timestamp{} : ParseTimestamp(c.getString());
}

}  // namespace quorvex::storage
