#pragma once
// Request binding: a request body decoded into a described record by its Content-Type. JSON
// ("application/json" or "+json") reads the record's JSON form; URL-encoded and multipart forms and
// XML ("application/xml", "text/xml") are read as text fields under the same keys, list elements as
// "items.0.product_name" in forms and as repeated <items> elements in XML. Any other content type is
// refused with 422 "Unprocessable Entity".

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/context.h"
#include "platform/storage/record.h"
#include "platform/storage/record_json.h"

namespace quorvex::http {

// The body does not decode into the record; the message says why. Field() is the path of the field
// that did not decode ("Price", "Items[0].Quantity"), empty when the body as a whole is wrong, and
// Kind() what it wanted ("numeric", "date", "type"), or why the whole body was refused ("json",
// "depth", "utf8").
class BindError : public std::runtime_error {
 public:
  explicit BindError(const std::string& message, std::string field = {}, std::string kind = {})
      : std::runtime_error(message), field_(std::move(field)), kind_(std::move(kind)) {}
  const std::string& Field() const { return field_; }
  const std::string& Kind() const { return kind_; }
  // Puts the name of the field or list element that holds the failed value in front of the path.
  void Within(std::string_view name, std::string_view kind) {
    if (kind_.empty()) kind_ = kind;
    field_ =
        field_.empty() || field_[0] == '[' ? std::string(name) + field_ : std::string(name) + "." + field_;
  }

 private:
  std::string field_;
  std::string kind_;
};

// Deepest nesting of arrays and objects a JSON body may have.
inline constexpr int kMaxJSONDepth = 64;

enum class BodyKind { JSON, XML, Form, Multipart };

// The kind of the request's body by its Content-Type; throws HttpError(422, "Unprocessable Entity")
// for a missing or unsupported one.
BodyKind BodyKindOf(const Request& request);

// Key and text value of each field of a body, in order.
using TextFields = std::vector<std::pair<std::string, std::string>>;

// The body as JSON; throws BindError when it is not JSON (invalid UTF-8 included) or nests arrays and
// objects deeper than kMaxJSONDepth.
nlohmann::json ParseJSONBody(std::string_view body);
// Throws BindError (reason "utf8") naming the first field whose key or value is not valid UTF-8.
void RequireUTF8(const TextFields& fields);
// The fields of an XML document: each child of the root element with text gives "key" → text; a
// child with element children gives "key.N.child" → text, N counting that key's elements from 0.
// Throws BindError when it is not well-formed XML or not valid UTF-8.
TextFields XMLFields(std::string_view body);
// The fields of a URL-encoded or multipart form body (files are not fields). Throws BindError for a
// malformed body and for a key or value that is not valid UTF-8.
TextFields FormBodyFields(const Request& request, BodyKind kind);

namespace binding_detail {

const std::string* FindText(const TextFields& fields, std::string_view key);
bool ParseFormBool(std::string_view text, bool& out);
// Throws BindError with the given kind (empty: the field's own kind, given by BindTextFields).
[[noreturn]] void Refuse(std::string_view key, std::string_view text, std::string_view want,
                         std::string_view kind = {});

template <class T>
void readText(std::string_view key, const std::string& text, T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    value = text;
  } else if (text.empty()) {
    return;  // an empty form value leaves a number, flag, amount or date as it was
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!ParseFormBool(text, value)) Refuse(key, text, "a boolean");
  } else if constexpr (std::is_arithmetic_v<T>) {
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) Refuse(key, text, "a number", "numeric");
    if constexpr (std::is_floating_point_v<T>) {
      // from_chars reads "inf" and "nan" too.
      if (!std::isfinite(value) || std::abs(value) >= storage::json_detail::kLargestNumber) {
        Refuse(key, text, "a finite number", "numeric");
      }
    }
  } else if constexpr (requires {
                         value.reset();
                         *value;
                       }) {
    typename T::value_type inner{};
    readText(key, text, inner);
    value = std::move(inner);
  } else if constexpr (requires { T::FromString(text); }) {
    try {
      T read = T::FromString(text);
      money::RequireInputRange(read);
      value = std::move(read);
    } catch (const std::exception&) {
      Refuse(key, text, "a decimal number below 1e15 in magnitude", "numeric");
    }
  } else if constexpr (requires { T::Parse(text); }) {
    try {
      value = T::Parse(text);
    } catch (const std::exception&) {
      Refuse(key, text, "a date", "date");
    }
  } else {
    Refuse(key, text, "a value this form cannot carry");
  }
}

}  // namespace binding_detail

// Reads text fields into the record: each field under its JSON key (exactly, else without regard to
// case), the elements of a list of records under "key.N.". Throws BindError for a value that does not
// read as its field's type.
template <storage::DescribedRecord R>
void BindTextFields(const TextFields& fields, R& record, const std::string& prefix = {}) {
  storage::ForEachField<R>([&](const auto& field) {
    if (field.info.json.empty()) return;
    auto& member = record.*(field.member);
    using T = std::remove_reference_t<decltype(member)>;
    const std::string key = prefix + std::string(field.info.json);
    if constexpr (storage::IsList<T>::value) {
      using Element = typename T::value_type;
      if constexpr (storage::DescribedRecord<Element>) {
        std::size_t count = 0;
        for (const auto& [name, value] : fields) {
          if (name.size() <= key.size() + 1 || name.compare(0, key.size(), key) != 0 ||
              name[key.size()] != '.') {
            continue;
          }
          std::size_t index = 0;
          const char* first = name.data() + key.size() + 1;
          auto [end, ec] = std::from_chars(first, name.data() + name.size(), index);
          if (ec != std::errc() || end == first || *end != '.' || index >= 10000) {
            binding_detail::Refuse(name, value, "an element of a list (key.N.field)");
          }
          count = std::max(count, index + 1);
        }
        if (count == 0) return;
        member.assign(count, Element{});
        for (std::size_t i = 0; i < count; ++i) {
          try {
            BindTextFields(fields, member[i], key + "." + std::to_string(i) + ".");
          } catch (BindError& e) {
            e.Within("[" + std::to_string(i) + "]", "type");
            e.Within(field.info.name, "type");
            throw;
          }
        }
      }
    } else {
      if (const std::string* text = binding_detail::FindText(fields, key)) {
        try {
          binding_detail::readText(key, *text, member);
        } catch (BindError& e) {
          e.Within(field.info.name, storage::IsNumberField<T>::value ? "numeric" : "type");
          throw;
        }
      }
    }
  });
}

// The keys a JSON object body names at its top level (a field given as "" or null is named too); an
// empty list for any other body. An update writes the named fields even when they are empty.
std::vector<std::string> NamedKeys(const Request& request);

// Decodes the request body into the record. Throws HttpError 422 for an unsupported content type and
// BindError for a body that does not decode.
template <storage::DescribedRecord R>
void BindBody(const Request& request, R& record) {
  const BodyKind kind = BodyKindOf(request);
  if (kind == BodyKind::JSON) {
    const nlohmann::json body = ParseJSONBody(request.body);
    try {
      from_json(body, record);
    } catch (const storage::JsonError& e) {
      throw BindError(e.what(), e.Field(), e.Kind());
    } catch (const std::exception& e) {
      throw BindError(e.what());
    }
  } else if (kind == BodyKind::XML) {
    BindTextFields(XMLFields(request.body), record);
  } else {
    BindTextFields(FormBodyFields(request, kind), record);
  }
}

}  // namespace quorvex::http
