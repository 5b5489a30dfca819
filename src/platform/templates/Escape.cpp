/*
 * Escapes printed values for HTML, script code or script strings, and follows template markup to
 * decide which of these applies. EscapeFor picks the routine; both script routines finish in
 * hardenScript, which expects text that is already valid inside a script string. ContextScanner is
 * a state machine that carries its state and the last 16 characters from one Feed to the next, so
 * pieces must be fed in document order, and Current describes the point just after the last piece.
 */
#include "platform/templates/Escape.h"

#include <fmt/format.h>

#include <cctype>

namespace quorvex::templates {

namespace {

// Only text is folded to lower case, so suffix must be passed in lower case. A text shorter than
// the suffix does not match.
bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != suffix[i]) return false;
  }
  return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Replaces the characters that could end a script element or an HTML attribute, or break a script
// line, in text that is already valid inside a script string literal.
std::string hardenScript(std::string_view text, bool quotes) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '<':
        out += "\\u003C";
        break;
      case '>':
        out += "\\u003E";
        break;
      case '&':
        out += "\\u0026";
        break;
      case '\'':
        out += "\\u0027";
        break;
      // quotes is false for a complete literal, whose double quotes are its delimiters and must
      // survive. It is true for bare string contents, where a quote, backtick or dollar sign could
      // end the surrounding literal or start a substitution.
      case '"':
        out += quotes ? "\\u0022" : "\"";
        break;
      case '`':
        out += quotes ? "\\u0060" : "`";
        break;
      case '$':
        out += quotes ? "\\u0024" : "$";
        break;
      default:
        // U+2028 and U+2029 end a line in older script engines.
        if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
          out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          // The separator is three bytes in UTF-8 (E2 80 A8 or E2 80 A9). This skips two of them
          // and the loop's own increment skips the third.
          i += 2;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Invalid UTF-8 is replaced instead of making the dump throw. Non-ASCII text stays as raw bytes,
// which is why hardenScript looks for the line separators in byte form.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  // A single pass over the input means that the ampersand of an inserted entity is not escaped a
  // second time.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string ScriptLiteral(const Value& value) {
  if (value.IsMissing()) return "null";
  if (value.IsJson()) return hardenScript(dump(value.Json()), false);
  if (value.AsRef()) {
    const Ref& r = *value.AsRef();
    // A reference is written as the value it points to, and one without a target as null.
    return r.target ? ScriptLiteral(Value::Borrow(*r.target)) : "null";
  }
  // Values that are neither JSON nor references, such as times, durations and HTML, become a
  // quoted string of their text.
  return hardenScript(dump(json(value.Text())), false);
}

std::string ScriptStringContent(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20) {
          out += fmt::format("\\u{:04X}", u);
        } else {
          out += c;
        }
    }
  }
  return hardenScript(out, true);
}

std::string EscapeFor(EscapeContext context, const Value& value) {
  switch (context) {
    case EscapeContext::Html:
      // Ready-made HTML is passed through unchanged in this context only. The script contexts
      // escape its text like that of other values.
      if (const Html* h = value.AsHtml()) return h->text;
      return HtmlEscape(value.Text());
    case EscapeContext::Script:
      return ScriptLiteral(value);
    case EscapeContext::ScriptString:
    case EscapeContext::ScriptTemplate:
      return ScriptStringContent(value.Text());
  }
  return HtmlEscape(value.Text());
}

void ContextScanner::Feed(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) feedChar(text, i);
}

void ContextScanner::feedChar(std::string_view text, std::size_t& i) {
  char c = text[i];
  // Taken before c is appended, so prev is the character before c even when that one came at the
  // end of an earlier piece.
  char prev = tail_.empty() ? '\0' : tail_.back();
  tail_ += c;
  // The longest marker searched for has eight characters, so 16 are enough and the buffer does not
  // grow with the template.
  if (tail_.size() > 16) tail_.erase(0, tail_.size() - 16);

  auto endTag = [this] {
    // The closing tag of a script leaves "script" in tagName_ too. Only closingTag_ tells it apart
    // from the opening one and returns the scanner to Text.
    state_ = (tagName_ == "script" && !closingTag_) ? State::Script : State::Text;
    tagName_.clear();
    closingTag_ = false;
  };
  // Browsers end a script element at its closing tag even inside a string or comment, so each
  // script state makes this test before looking at its own syntax. A pending backslash is dropped
  // with the script.
  auto scriptEnds = [this] {
    if (!endsWithNoCase(tail_, "</script")) return false;
    state_ = State::TagName;
    tagName_ = "script";
    closingTag_ = true;
    escapeNext_ = false;
    return true;
  };

  switch (state_) {
    case State::Text:
      if (c == '<') state_ = State::TagOpen;
      break;
    case State::TagOpen:
      // The comment marker is tested on the tail because it takes several characters. Until it is
      // complete, the "!" and "-" characters keep the scanner in TagOpen.
      if (endsWithNoCase(tail_, "<!--")) {
        state_ = State::HtmlComment;
      } else if (c == '/') {
        closingTag_ = true;
      } else if (c == '!' || c == '-') {
        // still possibly "<!--"
      } else if (std::isalpha(static_cast<unsigned char>(c))) {
        tagName_ = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        state_ = State::TagName;
      } else {
        state_ = State::Text;
        closingTag_ = false;
      }
      break;
    case State::TagName:
      if (c == '>') {
        endTag();
      } else if (isSpace(c) || c == '/') {
        state_ = State::InTag;
      } else {
        tagName_ += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      break;
    case State::InTag:
      if (c == '>') {
        endTag();
      } else if (c == '"') {
        state_ = State::AttrDQ;
      } else if (c == '\'') {
        state_ = State::AttrSQ;
      } else if (prev == '=' && !isSpace(c)) {
        // Quotes were handled above, so any other character directly after "=" begins an unquoted
        // value. After "= " prev is the space, and the scanner stays in InTag.
        state_ = State::AttrUnquoted;
      }
      break;
    case State::AttrDQ:
      if (c == '"') state_ = State::InTag;
      break;
    case State::AttrSQ:
      if (c == '\'') state_ = State::InTag;
      break;
    case State::AttrUnquoted:
      if (c == '>') {
        endTag();
      } else if (isSpace(c)) {
        state_ = State::InTag;
      }
      break;
    case State::HtmlComment:
      if (endsWithNoCase(tail_, "-->")) state_ = State::Text;
      break;
    case State::Script:
      if (scriptEnds()) break;
      if (c == '"') {
        state_ = State::JsDQ;
      } else if (c == '\'') {
        state_ = State::JsSQ;
      } else if (c == '`') {
        state_ = State::JsTemplate;
      } else if (c == '/' && prev == '/') {
        state_ = State::JsLineComment;
      } else if (c == '*' && prev == '/') {
        state_ = State::JsBlockComment;
        tail_.clear();  // so that "/*/" does not end the comment at once
      }
      break;
    case State::JsDQ:
    case State::JsSQ:
    case State::JsTemplate: {
      if (scriptEnds()) break;
      // The character after a backslash is consumed without a look at it, so an escaped quote does
      // not close the literal, and the second of two backslashes does not escape what follows.
      if (escapeNext_) {
        escapeNext_ = false;
        break;
      }
      char quote = state_ == State::JsDQ ? '"' : state_ == State::JsSQ ? '\'' : '`';
      if (c == '\\') {
        escapeNext_ = true;
      } else if (c == quote) {
        state_ = State::Script;
      }
      break;
    }
    case State::JsLineComment:
      if (scriptEnds()) break;
      if (c == '\n') state_ = State::Script;
      break;
    case State::JsBlockComment:
      if (scriptEnds()) break;
      if (c == '/' && prev == '*') state_ = State::Script;
      break;
  }
}

EscapeContext ContextScanner::Current() const {
  switch (state_) {
    case State::Script:
    case State::JsLineComment:
    case State::JsBlockComment:
      return EscapeContext::Script;
    case State::JsDQ:
    case State::JsSQ:
      return EscapeContext::ScriptString;
    case State::JsTemplate:
      return EscapeContext::ScriptTemplate;
    // Text, tags, attributes and HTML comments all share the HTML escaping.
    default:
      return EscapeContext::Html;
  }
}

}  // namespace quorvex::templates
