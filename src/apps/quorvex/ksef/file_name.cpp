/*
 * Builds the name an invoice is downloaded under and the header value that carries it.
 * InvoiceFileName joins the number, the buyer as SafeName reduces it, and the extension.
 * AttachmentDisposition takes a finished name and writes it twice, once in plain ASCII and once
 * percent-encoded.
 */
#include "apps/quorvex/ksef/file_name.h"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace quorvex::ksef {

namespace {

// The keys are UTF-8 sequences of two bytes, which is why SafeName compares substrings and not
// single characters.
constexpr std::array<std::pair<std::string_view, char>, 18> kPolishLetters = {{
    {"ą", 'a'},
    {"ć", 'c'},
    {"ę", 'e'},
    {"ł", 'l'},
    {"ń", 'n'},
    {"ó", 'o'},
    {"ś", 's'},
    {"ź", 'z'},
    {"ż", 'z'},
    {"Ą", 'A'},
    {"Ć", 'C'},
    {"Ę", 'E'},
    {"Ł", 'L'},
    {"Ń", 'N'},
    {"Ó", 'O'},
    {"Ś", 'S'},
    {"Ź", 'Z'},
    {"Ż", 'Z'},
}};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool isKept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

}  // namespace

std::string SafeName(std::string_view name) {
  std::string out;
  bool blankRun = false;
  for (std::size_t i = 0; i < name.size();) {
    char plain = 0;
    for (const auto& [letter, replacement] : kPolishLetters) {
      if (name.substr(i, letter.size()) == letter) {
        plain = replacement;
        i += letter.size();
        break;
      }
    }
    if (plain == 0 && name.substr(i, 2) == "\xC2\xA0") {  // no-break space
      plain = ' ';
      i += 2;
    }
    // Bytes of other non-ASCII characters come through here one at a time and are dropped below,
    // being neither blank nor kept.
    if (plain == 0) plain = name[i++];
    if (isBlank(plain)) {
      if (!blankRun) out.push_back('_');
      // A dropped character does not end the run: in "A & B" the "&" vanishes between two spaces,
      // and the result is "A_B".
      blankRun = true;
    } else if (isKept(plain)) {
      out.push_back(plain);
      blankRun = false;
    }
  }
  return out;
}

std::string InvoiceFileName(std::string_view number, std::string_view buyer, std::string_view extension) {
  std::string out(number);
  for (char& c : out) {
    if (c == '/') c = '-';
  }
  return out + "-" + SafeName(buyer) + std::string(extension);
}

std::string AttachmentDisposition(std::string_view fileName) {
  std::string ascii, encoded;
  for (unsigned char c : fileName) {
    // Works byte by byte, so "Ł" (C5 81) becomes "__" here and "%C5%81" in the encoded form.
    ascii.push_back(c < 0x20 || c >= 0x7F || c == '"' || c == '\\' ? '_' : static_cast<char>(c));
    if (isKept(static_cast<char>(c)) || c == '~') {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded += fmt::format("%{:02X}", c);
    }
  }
  return fmt::format("attachment; filename=\"{}\"; filename*=UTF-8''{}", ascii, encoded);
}

}  // namespace quorvex::ksef
