/*
 * Turns a request body into either a JSON value or a flat list of key and text pairs, which the
 * templates in binding.h then read into a record. BindBody asks BodyKindOf first; JSON goes
 * through ParseJSONBody, XML through XMLFields, and both form kinds through FormBodyFields. The
 * text lists end in BindTextFields, which finds each value with FindText. A body that fails to
 * decode surfaces as BindError, an unsupported content type as HttpError.
 */
#include "platform/http/binding.h"

#include <fmt/format.h>

#include <pugixml.hpp>

#include "platform/http/multipart.h"
#include "utils/text/utf8.h"

namespace quorvex::http {

BodyKind BodyKindOf(const Request& request) {
  const std::string type = MediaType(request.headers.Get("Content-Type"));
  // The suffix test also admits types such as application/problem+json.
  if (type == "application/json" || (type.starts_with("application/") && type.ends_with("+json"))) {
    return BodyKind::JSON;
  }
  if (type == "application/xml" || type == "text/xml") return BodyKind::XML;
  if (type == "application/x-www-form-urlencoded") return BodyKind::Form;
  if (type == "multipart/form-data") return BodyKind::Multipart;
  throw HttpError(422, "Unprocessable Entity");
}

namespace {

// Refuses a body nested deeper than kMaxJSONDepth before it is parsed: the parser itself copes, but
// printing, copying and comparing such a value recurse once per level. Brackets inside strings do
// not count.
void requireShallow(std::string_view body) {
  // Counts open brackets in one pass without recursion: the 64th level passes, the 65th throws.
  // Unbalanced brackets are left for the parser to refuse.
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (inString) {
      // Skips the escaped character, so that \" does not end the string and expose the brackets
      // after it.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJSONDepth) {
        throw BindError(fmt::format("json: nested deeper than {} levels", kMaxJSONDepth), "", "depth");
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

}  // namespace

nlohmann::json ParseJSONBody(std::string_view body) {
  requireShallow(body);
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    // The parser checks UTF-8 in strings; its message says where.
    const bool badText = std::string_view(e.what()).find("UTF-8") != std::string_view::npos;
    // The kind tells bad text from bad syntax; it rests on the parser's message containing
    // "UTF-8", so a change of that wording would turn "utf8" into "json".
    throw BindError(fmt::format("json: {}", e.what()), "", badText ? "utf8" : "json");
  }
}

std::vector<std::string> NamedKeys(const Request& request) {
  std::vector<std::string> keys;
  if (MediaType(request.headers.Get("Content-Type")) != "application/json") return keys;
  // With exceptions off, malformed JSON gives a discarded value, which is not an object, so the
  // list stays empty.
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) return keys;
  for (const auto& item : body.items()) keys.push_back(item.key());
  return keys;
}

void RequireUTF8(const TextFields& fields) {
  for (const auto& [key, value] : fields) {
    if (!utf8::IsValid(key)) throw BindError("form: a field name is not valid UTF-8", "", "utf8");
    // Tested as an optional, so an invalid byte at offset 0 is still reported. The key was checked
    // just before, so it can be quoted in the message.
    if (auto at = utf8::FirstInvalidByte(value)) {
      throw BindError(fmt::format("form: field \"{}\" is not valid UTF-8 (byte {})", key, *at), "", "utf8");
    }
  }
}

TextFields XMLFields(std::string_view body) {
  if (!utf8::IsValid(body)) throw BindError("xml: the document is not valid UTF-8", "", "utf8");
  pugi::xml_document document;
  // No entity expansion beyond the predefined five: pugixml never loads external entities.
  const pugi::xml_parse_result parsed = document.load_buffer(body.data(), body.size(), pugi::parse_default);
  if (!parsed) throw BindError(fmt::format("xml: {} at offset {}", parsed.description(), parsed.offset));
  const pugi::xml_node root = document.document_element();
  if (!root) throw BindError("xml: no root element");
  TextFields fields;
  // How many elements with children each key has had so far, which numbers the next one.
  std::vector<std::pair<std::string, std::size_t>> counts;
  for (const pugi::xml_node child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string key = child.name();
    // A child without element children is a plain field; an empty one is kept with empty text.
    if (!child.find_child([](const pugi::xml_node n) { return n.type() == pugi::node_element; })) {
      fields.emplace_back(key, child.text().get());
      continue;
    }
    // For two <items> elements each holding <qty>, the first stores count 1 and keeps index 0, the
    // second takes index 1 and leaves 2, giving "items.0.qty" and "items.1.qty".
    std::size_t index = 0;
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == key; });
    if (it == counts.end()) {
      counts.emplace_back(key, 1);
    } else {
      index = it->second++;
    }
    // Only one level is read below the child: an element nested deeper gets no field of its own.
    for (const pugi::xml_node element : child.children()) {
      if (element.type() != pugi::node_element) continue;
      fields.emplace_back(fmt::format("{}.{}.{}", key, index, element.name()), element.text().get());
    }
  }
  return fields;
}

TextFields FormBodyFields(const Request& request, BodyKind kind) {
  TextFields fields;
  if (kind == BodyKind::Form) {
    fields = ParseURLEncoded(request.body);
  } else {
    try {
      fields = FormFields(ParseMultipartForm(request));
    } catch (const FormError& e) {
      // Rethrown as BindError, so that callers meet one type for a malformed body.
      throw BindError(e.what());
    }
  }
  // Checked after decoding, because percent escapes can spell invalid bytes: %FF is plain ASCII
  // until decoded.
  RequireUTF8(fields);
  return fields;
}

namespace binding_detail {

// An exact match anywhere in the list wins over an earlier one that differs in case; among equals
// the first wins. The pointer refers into fields and lives no longer than that list.
const std::string* FindText(const TextFields& fields, std::string_view key) {
  for (const auto& [name, value] : fields) {
    if (name == key) return &value;
  }
  for (const auto& [name, value] : fields) {
    if (EqualsIgnoreCase(name, key)) return &value;
  }
  return nullptr;
}

bool ParseFormBool(std::string_view text, bool& out) {
  for (std::string_view yes : {"1", "t", "T", "true", "TRUE", "True", "on"}) {
    // Assigns true to out and returns it as the success result. Text in neither list returns false
    // and leaves out unchanged.
    if (text == yes) return out = true;
  }
  for (std::string_view no : {"0", "f", "F", "false", "FALSE", "False", "off"}) {
    if (text == no) {
      out = false;
      return true;
    }
  }
  return false;
}

// Long values are shortened in the message. An empty kind is filled in later by BindError::Within
// as the exception passes through BindTextFields.
void Refuse(std::string_view key, std::string_view text, std::string_view want, std::string_view kind) {
  const std::string shown = text.size() > 64 ? std::string(text.substr(0, 64)) + "..." : std::string(text);
  throw BindError(fmt::format("form: field \"{}\" must be {}, got \"{}\"", key, want, shown), "",
                  std::string(kind));
}

}  // namespace binding_detail
}  // namespace quorvex::http
