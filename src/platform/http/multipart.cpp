/*
 * Parses the bodies of HTML forms. ParseMultipartForm takes the boundary from the Content-Type
 * header; ParseMultipart then walks the body from delimiter to delimiter, gives each header block
 * to readPartHeaders and copies the bytes up to the next delimiter. headerParams serves the
 * request header and the part headers alike. FindFile and FormFields divide the parts by whether a
 * filename was given. Malformed multipart input ends in a FormError without a partial result, and
 * no state is kept between calls.
 */
#include "platform/http/multipart.h"

#include <algorithm>
#include <cctype>

#include "platform/http/context.h"

namespace quorvex::http {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view trim(std::string_view s) {
  auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Accepts printable ASCII without the separators. Bytes from 127 up are refused, so non-ASCII text
// has to be quoted.
bool isTokenChar(char c) {
  if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

// The parameters after the first ";" of a header value such as
// `form-data; name="field"; filename="a.png"`: lower-cased names with their unquoted values.
// Inside a quoted value only \" and \\ are escapes; browsers send other backslashes (Windows paths)
// as they stand. Returns nothing when the text is malformed.
std::optional<std::vector<std::pair<std::string, std::string>>> headerParams(std::string_view value) {
  std::vector<std::pair<std::string, std::string>> params;
  auto semi = value.find(';');
  // A value without parameters is an empty list, not an error; callers tell it from nullopt.
  if (semi == std::string_view::npos) return params;
  std::size_t i = semi + 1;
  auto skipBlanks = [&] {
    while (i < value.size() && kBlanks.find(value[i]) != std::string_view::npos) ++i;
  };
  while (true) {
    skipBlanks();
    if (i == value.size()) return params;
    if (value[i] == ';') {  // an empty parameter ("a;;b=c") is tolerated
      ++i;
      continue;
    }
    std::size_t nameStart = i;
    while (i < value.size() && isTokenChar(value[i])) ++i;
    std::string name = lower(value.substr(nameStart, i - nameStart));
    skipBlanks();
    if (name.empty() || i == value.size() || value[i] != '=') return std::nullopt;
    ++i;
    skipBlanks();
    std::string text;
    if (i < value.size() && value[i] == '"') {
      ++i;
      bool closed = false;
      while (i < value.size()) {
        char c = value[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // The character after the backslash is consumed here, so an escaped quote does not end the
        // value: "a\"b" gives a"b, while the single backslash in "C:\x" stays.
        if (c == '\\' && i < value.size() && (value[i] == '"' || value[i] == '\\')) c = value[i++];
        text.push_back(c);
      }
      if (!closed) return std::nullopt;
    } else {
      std::size_t start = i;
      while (i < value.size() && isTokenChar(value[i])) ++i;
      text = value.substr(start, i - start);
      if (text.empty()) return std::nullopt;
    }
    params.emplace_back(std::move(name), std::move(text));
    skipBlanks();
    if (i == value.size()) return params;
    // An unquoted value stops at the first character that is not a token character, so
    // boundary=a:b fails here, while boundary="a:b" passes.
    if (value[i] != ';') return std::nullopt;
    ++i;
  }
}

// Expects name in lower case, as headerParams stores it. The first of repeated parameters wins,
// and the pointer is valid as long as params is unchanged.
const std::string* findParam(const std::vector<std::pair<std::string, std::string>>& params,
                             std::string_view name) {
  for (const auto& [n, v] : params)
    if (n == name) return &v;
  return nullptr;
}

// Neither CR nor LF is in the accepted set, so a delimiter built from the boundary stays within
// one line.
bool validBoundary(std::string_view b) {
  if (b.empty() || b.size() > 70 || b.back() == ' ') return false;
  return std::all_of(b.begin(), b.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
  });
}

// Fills name, filename and content type of a part from its header block (lines without the final
// blank line). Unknown header fields are ignored.
void readPartHeaders(std::string_view block, FormPart& part) {
  bool named = false;
  while (!block.empty()) {
    auto end = block.find("\r\n");
    std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 2);
    auto colon = line.find(':');
    // A line that starts with a blank, as a folded header continuation does, is refused here too.
    if (colon == std::string_view::npos || colon == 0 || !isTokenChar(line[0]))
      throw FormError("multipart: malformed part header");
    std::string name = lower(trim(line.substr(0, colon)));
    std::string_view value = trim(line.substr(colon + 1));
    if (name == "content-type") {
      part.contentType = std::string(value);
    } else if (name == "content-disposition") {
      if (MediaType(value) != "form-data") throw FormError("multipart: part is not form-data");
      auto params = headerParams(value);
      if (!params) throw FormError("multipart: malformed part header");
      if (const auto* n = findParam(*params, "name")) {
        part.name = *n;
        named = true;
      }
      // An empty filename is stored as well, since its presence is what makes the part a file.
      if (const auto* f = findParam(*params, "filename")) part.filename = *f;
    }
  }
  if (!named) throw FormError("multipart: part without a form-data name");
}

}  // namespace

std::string MediaType(std::string_view contentType) {
  return lower(trim(contentType.substr(0, contentType.find(';'))));
}

std::string MultipartBoundary(std::string_view contentType) {
  if (MediaType(contentType) != "multipart/form-data")
    throw FormError("multipart: not a multipart/form-data body");
  auto params = headerParams(contentType);
  if (!params) throw FormError("multipart: invalid boundary");
  // Just the parameter names were lower-cased: the value keeps its case, which the exact search in
  // the body depends on.
  const auto* boundary = findParam(*params, "boundary");
  if (!boundary) throw FormError("multipart: boundary missing");
  if (!validBoundary(*boundary)) throw FormError("multipart: invalid boundary");
  return *boundary;
}

std::vector<FormPart> ParseMultipart(std::string_view body, std::string_view boundary) {
  if (!validBoundary(boundary)) throw FormError("multipart: invalid boundary");
  const std::string delimiter = "--" + std::string(boundary);
  const std::string nextDelimiter = "\r\n" + delimiter;

  std::size_t pos;
  // The first delimiter may open the body without a line break before it. After a preamble it
  // needs one, and the += 2 skips it so that pos rests on the dashes.
  if (body.substr(0, delimiter.size()) == delimiter) {
    pos = 0;
  } else {
    pos = body.find(nextDelimiter);
    if (pos == std::string_view::npos) throw FormError("multipart: no opening boundary");
    pos += 2;
  }

  std::vector<FormPart> parts;
  // At the top of the loop pos is at the dashes of a delimiter. Take boundary "x", the 40-byte
  // header block Content-Disposition: form-data; name="a" and the data "1": pos goes from 0 to 3,
  // the headers start at 5 and the content at 49, the next delimiter's line break is at 50, and
  // pos becomes 52.
  while (true) {
    pos += delimiter.size();
    if (body.substr(pos, 2) == "--") return parts;  // the closing delimiter; the epilogue is ignored
    while (pos < body.size() && kBlanks.find(body[pos]) != std::string_view::npos) ++pos;
    if (body.substr(pos, 2) != "\r\n") throw FormError("multipart: malformed boundary line");
    pos += 2;
    // This comes after the check for the closing delimiter, so a body with exactly kMaxFormParts
    // parts is accepted.
    if (parts.size() == kMaxFormParts) throw FormError("multipart: too many parts");

    std::size_t contentStart;
    std::string_view headerBlock;
    // Without header lines headerBlock stays empty, and readPartHeaders refuses the part for its
    // missing name.
    if (body.substr(pos, 2) == "\r\n") {
      contentStart = pos + 2;
    } else {
      auto end = body.find("\r\n\r\n", pos);
      if (end == std::string_view::npos) throw FormError("multipart: unterminated part headers");
      headerBlock = body.substr(pos, end - pos);
      contentStart = end + 4;
    }
    FormPart part;
    readPartHeaders(headerBlock, part);

    // The line break before a delimiter belongs to the delimiter, not to the data. For an empty
    // part the match is at contentStart itself, which gives empty data.
    auto contentEnd = body.find(nextDelimiter, contentStart);
    if (contentEnd == std::string_view::npos) throw FormError("multipart: missing closing boundary");
    part.data = std::string(body.substr(contentStart, contentEnd - contentStart));
    parts.push_back(std::move(part));
    pos = contentEnd + 2;
  }
}

std::vector<FormPart> ParseMultipartForm(const Request& request) {
  return ParseMultipart(request.body, MultipartBoundary(request.headers.Get("Content-Type")));
}

// A part with an empty filename can be returned too. The pointer is valid as long as parts is
// unchanged.
const FormPart* FindFile(const std::vector<FormPart>& parts, std::string_view name) {
  for (const auto& part : parts)
    if (part.IsFile() && part.name == name) return &part;
  return nullptr;
}

std::vector<std::pair<std::string, std::string>> FormFields(const std::vector<FormPart>& parts) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const auto& part : parts)
    if (!part.IsFile()) fields.emplace_back(part.name, part.data);
  return fields;
}

std::vector<std::pair<std::string, std::string>> ParseURLEncoded(std::string_view body) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!body.empty()) {
    auto amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
    if (pair.empty()) continue;
    // Splitting comes before decoding, so an encoded %26 or %3D stays inside its name or value.
    // The first "=" divides: "a=b=c" gives the name "a" and the value "b=c".
    auto eq = pair.find('=');
    std::string_view name = pair.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    pairs.emplace_back(URLDecode(name, true), URLDecode(value, true));
  }
  return pairs;
}

}  // namespace quorvex::http
