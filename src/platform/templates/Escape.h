#pragma once
// Escaping by context. While a template is compiled, a scanner follows its markup and tells, for each
// place a value is printed, whether that place is HTML (text, attribute, tag), script code inside an
// inline <script>, or the inside of a string literal of such a script.

#include <string>
#include <string_view>

#include "platform/templates/Value.h"

namespace quorvex::templates {

enum class EscapeContext {
  Html,            // element text, attribute values, comments: HTML-escaped
  Script,          // code of an inline script: written as a script literal
  ScriptString,    // inside a '...' or "..." literal of a script: escaped string contents
  ScriptTemplate,  // inside a `...` literal of a script: escaped string contents, ` and $ too
};

// The text with &, <, >, " and ' replaced by entities.
std::string HtmlEscape(std::string_view text);
// The value as a script literal: a text quoted and escaped, a number, true/false, null for a missing
// or null value, lists and maps in JSON notation. "<", ">", "&", "'" and the line separators are
// written as \u escapes, so the result never closes the script element.
std::string ScriptLiteral(const Value& value);
// The text escaped for the inside of a script string literal (any of the three quote kinds).
std::string ScriptStringContent(std::string_view text);

// Writes a printed value for its context.
std::string EscapeFor(EscapeContext context, const Value& value);

// Follows HTML markup fed to it in pieces and reports the context at the current end.
class ContextScanner {
 public:
  void Feed(std::string_view text);
  EscapeContext Current() const;

 private:
  enum class State {
    Text,
    TagOpen,
    TagName,
    InTag,
    AttrDQ,
    AttrSQ,
    AttrUnquoted,
    HtmlComment,
    Script,
    JsDQ,
    JsSQ,
    JsTemplate,
    JsLineComment,
    JsBlockComment,
  };
  void feedChar(std::string_view text, std::size_t& i);

  State state_ = State::Text;
  std::string tagName_;
  bool closingTag_ = false;
  bool escapeNext_ = false;
  std::string tail_;  // the last few characters, to find "<!--", "-->" and "</script" across pieces
};

}  // namespace quorvex::templates
