// Form bodies: multipart/form-data parts and their errors, URL-encoded pairs.
#include "platform/http/multipart.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/http/context.h"

namespace quorvex::http {
namespace {

// A readable one-line summary of the parts: name[=filename](type):data|...
std::string summary(const std::vector<FormPart>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += "|";
    out += p.name;
    // An absent file name prints nothing and an empty one prints "=", so "f=:" is a file sent
    // without a name while "a:1" is an ordinary field.
    if (p.filename) out += "=" + *p.filename;
    if (!p.contentType.empty()) out += "(" + p.contentType + ")";
    out += ":" + p.data;
  }
  return out;
}

// Turns a result or a FormError into one string, so a table can expect either. An exception of
// another type passes through and fails the test.
std::string parseOrError(std::string_view body, std::string_view boundary = "XyZ") {
  try {
    return summary(ParseMultipart(body, boundary));
  } catch (const FormError& e) {
    return std::string("error: ") + e.what();
  }
}

// The line break before a boundary belongs to the boundary, not to the data, while blank lines
// inside the data stay: the PNG part keeps its "\r\n\r\n" and loses only the last "\r\n". A body
// that holds just the closing boundary is valid and has no parts.
TEST(Multipart, SplitsFieldsAndFiles) {
  struct Case {
    std::string body;
    std::string expected;
  } cases[] = {
      {"--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XyZ--\r\n", "a:1"},
      {"--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"up\"; filename=\"logo.png\"\r\n"
       "Content-Type: image/png\r\n\r\n\x89PNG\r\n\r\nbytes\r\n--XyZ--",
       "a:1|up=logo.png(image/png):\x89PNG\r\n\r\nbytes"},
      // Preamble, transport padding after the boundary, header names in any case, epilogue.
      {"ignored preamble\r\n--XyZ  \r\ncontent-DISPOSITION: Form-Data; "
       "NAME=plain\r\n\r\n\r\n--XyZ--\r\nepilogue",
       "plain:"},
      // An empty file, a file name with an escaped quote, a Windows path kept as sent.
      {"--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"\"\r\n\r\n\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"g\"; filename=\"a\\\"b.png\"\r\n\r\nx\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"h\"; filename=\"C:\\dir\\c.png\"\r\n\r\ny\r\n--XyZ--",
       "f=:|g=a\"b.png:x|h=C:\\dir\\c.png:y"},
      // Boundary text inside the content that is not at a line start is content.
      {"--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx--XyZ\r\ny\r\n--XyZ--", "a:x--XyZ\r\ny"},
      {"--XyZ--\r\n", ""},
  };
  // In a quoted file name a backslash escapes a quote but is otherwise kept: a\"b.png is read as
  // a"b.png, and C:\dir\c.png stays whole.
  for (const auto& c : cases) EXPECT_EQ(parseOrError(c.body), c.expected) << c.body;
}

TEST(Multipart, RefusesMalformedBodies) {
  // Ends with a single line break, so each case adds another "\r\n" to form the blank line that
  // closes the headers. The case that leaves it out never reaches a blank line and gets
  // "unterminated part headers".
  const std::string disposition = "Content-Disposition: form-data; name=\"a\"\r\n";
  struct Case {
    std::string body;
    const char* expected;
  } cases[] = {
      {"", "error: multipart: no opening boundary"},
      {"--Other\r\n" + disposition + "\r\nx\r\n--Other--", "error: multipart: no opening boundary"},
      {"--XyZ\r\n" + disposition + "\r\nno end", "error: multipart: missing closing boundary"},
      {"--XyZ\r\n" + disposition + "\r\nx\r\n--XyZ", "error: multipart: malformed boundary line"},
      {"--XyZjunk\r\n" + disposition + "\r\nx\r\n--XyZ--", "error: multipart: malformed boundary line"},
      {"--XyZ\r\n" + disposition + "x\r\n--XyZ--", "error: multipart: unterminated part headers"},
      {"--XyZ\r\nno colon here\r\n\r\nx\r\n--XyZ--", "error: multipart: malformed part header"},
      {"--XyZ\r\nContent-Disposition: form-data; name=\"a\r\n\r\nx\r\n--XyZ--",
       "error: multipart: malformed part header"},
      {"--XyZ\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nx\r\n--XyZ--",
       "error: multipart: part is not form-data"},
      {"--XyZ\r\nContent-Type: text/plain\r\n\r\nx\r\n--XyZ--",
       "error: multipart: part without a form-data name"},
      {"--XyZ\r\n\r\nx\r\n--XyZ--", "error: multipart: part without a form-data name"},
  };
  // The whole message is compared, so a body refused for a different reason than the intended one
  // fails.
  for (const auto& c : cases) EXPECT_EQ(parseOrError(c.body), c.expected) << c.body;
}

TEST(Multipart, RefusesMorePartsThanTheLimit) {
  // An empty part: the first line break ends the header, the second is the blank line, and the
  // third belongs to the boundary that follows. Copies can therefore be joined directly and closed
  // with "--b--".
  std::string part = "--b\r\nContent-Disposition: form-data; name=a\r\n\r\n\r\n";
  std::string body;
  for (std::size_t i = 0; i < kMaxFormParts; ++i) body += part;
  // The limit is inclusive: exactly kMaxFormParts parts are accepted, one more is an error.
  EXPECT_EQ(ParseMultipart(body + "--b--", "b").size(), kMaxFormParts);
  EXPECT_EQ(parseOrError(body + part + "--b--", "b"), "error: multipart: too many parts");
}

TEST(Multipart, ReadsTheBoundaryFromTheContentType) {
  struct Case {
    const char* contentType;
    const char* expected;
  } cases[] = {
      {"multipart/form-data; boundary=----WebKitFormBoundaryAbC123", "----WebKitFormBoundaryAbC123"},
      {"Multipart/Form-Data;boundary=\"a b:c\"", "a b:c"},
      {"multipart/form-data; charset=utf-8; BOUNDARY=x", "x"},
      {"multipart/form-data", "error: multipart: boundary missing"},
      {"multipart/form-data; boundary=", "error: multipart: invalid boundary"},
      {"multipart/form-data; boundary=\"a\\\"b\"", "error: multipart: invalid boundary"},
      {"multipart/form-data; boundary=\"ends in blank \"", "error: multipart: invalid boundary"},
      {"multipart/mixed; boundary=x", "error: multipart: not a multipart/form-data body"},
      {"application/json", "error: multipart: not a multipart/form-data body"},
      {"", "error: multipart: not a multipart/form-data body"},
  };
  // The media type and the parameter name match in any case, but the boundary's own case is kept
  // because it is compared with the body. Quotes allow blanks inside it, as in "a b:c", though not
  // at its end.
  for (const auto& c : cases) {
    std::string got;
    try {
      got = MultipartBoundary(c.contentType);
    } catch (const FormError& e) {
      got = std::string("error: ") + e.what();
    }
    EXPECT_EQ(got, c.expected) << c.contentType;
  }
  // A boundary may have at most 70 characters, so 70 pass and 71 are refused.
  EXPECT_EQ(MultipartBoundary("multipart/form-data; boundary=" + std::string(70, 'x')), std::string(70, 'x'));
  EXPECT_THROW(MultipartBoundary("multipart/form-data; boundary=" + std::string(71, 'x')), FormError);
}

TEST(Multipart, FindsFilesAndFieldsOfARequest) {
  Request req;
  req.headers.Set("Content-Type", "multipart/form-data; boundary=B");
  req.body =
      "--B\r\nContent-Disposition: form-data; name=\"uploadField\"\r\n\r\nnot a file\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"uploadField\"; filename=\"a.jpg\"\r\n\r\nJPEG\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n--B--\r\n";
  auto parts = ParseMultipartForm(req);
  // The file name makes a part a file. The first "uploadField" has none, so the search passes over
  // it and returns the second, with the data "JPEG".
  const FormPart* file = FindFile(parts, "uploadField");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->data, "JPEG");
  // "note" exists but is a plain field, so it is not found as a file; the next check shows that
  // names are compared with their case.
  EXPECT_EQ(FindFile(parts, "note"), nullptr);
  EXPECT_EQ(FindFile(parts, "uploadfield"), nullptr);
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // The fields are the parts without a file name, in body order, so the JPEG part does not appear.
  EXPECT_EQ(FormFields(parts), (Fields{{"uploadField", "not a file"}, {"note", "hello"}}));
}

TEST(Multipart, DamagedBodiesParseOrFailCleanly) {
  // Bytes flipped, cut or repeated at random in well-formed bodies: every outcome is a list of parts
  // made of the body's own bytes, or a FormError.
  const std::string seeds[] = {
      "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.png\"\r\nContent-Type: "
      "image/png\r\n\r\n"
      "\x89PNG\r\n--B--\r\n",
      "pre\r\n--B \r\ncontent-disposition: form-data;name=b;filename=\"q\\\"r\"\r\n\r\n\r\n--B--",
  };
  // A fixed seed repeats the same damaged bodies on every run, so a failure can be reproduced.
  std::mt19937 random(20261215);
  // Made mostly of boundary, line break and header characters, so that replaced bytes often hit
  // the structure and not just the content.
  const std::string alphabet = "-B\r\n\";=:\" abfx";
  for (int round = 0; round < 3000; ++round) {
    std::string body = seeds[round % 2];
    int edits = 1 + static_cast<int>(random() % 4);
    // Earlier edits can empty the body, and the modulo below needs a size above zero.
    for (int e = 0; e < edits && !body.empty(); ++e) {
      std::size_t at = random() % body.size();
      switch (random() % 4) {
        case 0:
          body[at] = alphabet[random() % alphabet.size()];
          break;
        case 1:
          body.erase(at, 1 + random() % 8);
          break;
        case 2:
          // substr copies the piece first, so the insert does not read from the string it is
          // changing. The piece lands right before its original, which can double a boundary or a
          // line break.
          body.insert(at, body.substr(at, 1 + random() % 12));
          break;
        case 3:
          body.resize(at);
          break;
      }
    }
    try {
      auto parts = ParseMultipart(body, "B");
      std::size_t bytes = 0;
      for (const auto& p : parts) bytes += p.name.size() + p.data.size() + p.contentType.size();
      // Parts cut from separate stretches of the body cannot add up to more than its size; a part
      // read twice or past the end could. File names are not counted.
      EXPECT_LE(bytes, body.size()) << body;
    } catch (const FormError&) {
    }
  }
}

TEST(URLEncodedForm, DecodesPairsInOrder) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* body;
    Fields expected;
  } cases[] = {
      {"", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"name=Jan+Kowalski&city=%C5%81%C3%B3d%C5%BA", {{"name", "Jan Kowalski"}, {"city", "Łódź"}}},
      {"a=1&&a=2&flag", {{"a", "1"}, {"a", "2"}, {"flag", ""}}},
      {"x=a%3Db%26c&y=%zz%4", {{"x", "a=b&c"}, {"y", "%zz%4"}}},
      {"=v&k=", {{"", "v"}, {"k", ""}}},
  };
  // Pairs are split before they are decoded, so in "x=a%3Db%26c" the escaped = and & end up in the
  // value "a=b&c". An empty piece between two & is dropped, "flag" gets an empty value, repeated
  // names are all kept, and broken escapes such as %zz stay as written.
  for (const auto& c : cases) EXPECT_EQ(ParseURLEncoded(c.body), c.expected) << c.body;
}

// The result is cut at the semicolon, trimmed and lower-cased, so callers can compare it directly.
TEST(MediaTypes, DropParametersAndCase) {
  EXPECT_EQ(MediaType("Application/JSON; charset=utf-8"), "application/json");
  EXPECT_EQ(MediaType("  text/plain  "), "text/plain");
  EXPECT_EQ(MediaType(""), "");
}

}  // namespace
}  // namespace quorvex::http
