#pragma once
// Request bodies of HTML forms: multipart/form-data (fields and uploaded files) and
// application/x-www-form-urlencoded. Both parsers work on the whole body, which the server has
// already limited in size; their results never hold more bytes than the body itself.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex::http {

struct Request;

// A malformed form body; the message says what is wrong ("multipart: ...").
class FormError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One part of a multipart/form-data body.
struct FormPart {
  std::string name;                     // the form field name
  std::optional<std::string> filename;  // set for an uploaded file (may be "")
  std::string contentType;              // the part's Content-Type, "" when it has none
  std::string data;                     // the part's bytes as sent

  bool IsFile() const { return filename.has_value(); }
};

// Parts beyond this number make the body malformed: many tiny parts would otherwise cost far more
// memory than the body.
inline constexpr std::size_t kMaxFormParts = 1000;

// The boundary of a multipart/form-data Content-Type value.
// Throws FormError "multipart: not a multipart/form-data body" for another media type,
// "multipart: boundary missing" or "multipart: invalid boundary".
std::string MultipartBoundary(std::string_view contentType);

// Splits a multipart/form-data body into its parts, in the order sent. A preamble before the first
// boundary and an epilogue after the closing one are ignored. Throws FormError on a malformed body.
std::vector<FormPart> ParseMultipart(std::string_view body, std::string_view boundary);

// MultipartBoundary of the request's Content-Type, then ParseMultipart of its body.
std::vector<FormPart> ParseMultipartForm(const Request& request);

// The first file part of the given field name, or nullptr.
const FormPart* FindFile(const std::vector<FormPart>& parts, std::string_view name);

// The name and value of every part that is not a file, in order.
std::vector<std::pair<std::string, std::string>> FormFields(const std::vector<FormPart>& parts);

// The name=value pairs of an application/x-www-form-urlencoded body, decoded ("+" is a blank),
// in order; a pair without "=" has the value "", empty pairs are skipped. Never throws.
std::vector<std::pair<std::string, std::string>> ParseURLEncoded(std::string_view body);

// The media type of a Content-Type value, lower-cased and without parameters
// ("Multipart/Form-Data; boundary=x" → "multipart/form-data").
std::string MediaType(std::string_view contentType);

}  // namespace quorvex::http
