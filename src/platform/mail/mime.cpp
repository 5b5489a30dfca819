/*
 * Builds the text of an e-mail from a Message. ComposeMime writes the headers, then either the
 * text alone or, with attachments, a multipart body that holds the text followed by each file.
 * Display names and the subject are encoded where they are not plain ASCII, the text goes through
 * QuotedPrintable and the files through Base64. The date and the message id must already be in the
 * Message; NewMessageId makes a suitable id.
 */
#include "platform/mail/mime.h"

#include <fmt/format.h>

#include "platform/crypto/crypto.h"

namespace quorvex::mail {

namespace {

constexpr std::size_t kWordBytes = 36;  // text per encoded word: 48 Base64 characters, 60 in all

bool isPrintableAscii(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Control characters (and the line breaks a header must not hold) turned into blanks.
std::string withoutControls(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return out;
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
    out += digits[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

// Base64 broken into lines of 76 characters, each ended by CRLF.
std::string base64Lines(std::string_view bytes) {
  const std::string encoded = crypto::Base64(bytes);
  std::string out;
  // Two bytes for each full line and two for a last partial one: 60 bytes give 80 characters, so
  // 80 + 2 + 2 = 84, written as lines of 76 and 4.
  out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
  for (std::size_t i = 0; i < encoded.size(); i += 76) {
    out.append(encoded, i, 76);
    out += "\r\n";
  }
  return out;
}

std::string addressList(const std::vector<Address>& addresses) {
  std::string out;
  for (const Address& a : addresses) {
    if (!out.empty()) out += ",\r\n ";
    out += FormatAddress(a);
  }
  return out;
}

// A parameter value as a quoted string of ASCII, other characters as "_".
std::string quotedAscii(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) {
      // One "_" per character, not per byte.
      if ((u & 0xC0) != 0x80) out += '_';
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out + "\"";
}

// The Content-Type's "name": the name itself, or for a name beyond ASCII its RFC 2047 words (not in
// any standard for parameters, but what older mail programs read).
std::string nameParameter(std::string_view name) {
  if (isPrintableAscii(name)) return quotedAscii(name);
  std::string words = EncodeHeaderText(name);
  for (std::size_t at; (at = words.find("\r\n ")) != std::string::npos;) words.replace(at, 3, " ");
  return "\"" + words + "\"";
}

// The file name parameter: "filename" for an ASCII name, otherwise the exact UTF-8 name as RFC 2231
// "filename*" alone (with both, readers take the first).
std::string fileNameParameters(std::string_view name) {
  if (isPrintableAscii(name)) return "filename=" + quotedAscii(name);
  std::string out = "filename*=UTF-8''";
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (plain) {
      out += c;
    } else {
      // Each UTF-8 byte is escaped on its own: "ż" (C5 BC) becomes %C5%BC, a blank %20.
      out += fmt::format("%{:02X}", u);
    }
  }
  return out;
}

}  // namespace

std::string EncodeHeaderText(std::string_view raw) {
  const std::string text = withoutControls(raw);
  // Text that itself holds "=?" is encoded too, since a reader could take it for an encoded word
  // and decode it.
  if (isPrintableAscii(text) && text.find("=?") == std::string::npos) return text;
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    // One ASCII letter followed by twenty two-byte letters is 41 bytes: the cut at 36 falls inside
    // a letter and moves back to 35, leaving 6 bytes for the second word. Stopping at start + 1
    // keeps the outer loop advancing even on bytes that are not valid UTF-8.
    std::size_t end = std::min(start + kWordBytes, text.size());
    // Back to the start of a character: a word holds whole characters.
    while (end < text.size() && end > start + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      --end;
    }
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + crypto::Base64(std::string_view(text).substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

// An empty name gives the bare address. A plain name is quoted, with quotes and backslashes
// escaped; one that needs encoding stays outside quotes, because encoded words have no meaning
// inside a quoted string.
std::string FormatAddress(const Address& a) {
  if (a.name.empty()) return a.address;
  const std::string name = withoutControls(a.name);
  if (isPrintableAscii(name) && name.find("=?") == std::string::npos) {
    std::string quoted = "\"";
    for (char c : name) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return quoted + "\" <" + a.address + ">";
  }
  return EncodeHeaderText(name) + " <" + a.address + ">";
}

std::string FormatDate(std::chrono::system_clock::time_point moment, int offsetSeconds) {
  using namespace std::chrono;
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Shifts the moment by the offset and then reads it as if it were UTC, so that date, weekday and
  // clock agree with the printed zone. Unlike a cast, floor also rounds moments before 1970 down.
  const auto seconds = floor<std::chrono::seconds>(moment) + std::chrono::seconds(offsetSeconds);
  const auto day = floor<std::chrono::days>(seconds);
  const year_month_day date(day);
  const hh_mm_ss time(seconds - day);
  const weekday wd(day);
  // The sign is printed apart, so the zone is split as a positive number: -19800 gives 19800 /
  // 3600 = 5 and 1800 / 60 = 30, printed as -0530.
  const int zone = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} {}{:02}{:02}", days[wd.c_encoding()],
                     static_cast<unsigned>(date.day()), months[static_cast<unsigned>(date.month()) - 1],
                     static_cast<int>(date.year()), time.hours().count(), time.minutes().count(),
                     time.seconds().count(), offsetSeconds < 0 ? '-' : '+', zone / 3600, zone % 3600 / 60);
}

std::string DomainOf(std::string_view address) {
  const auto at = address.rfind('@');
  if (at == std::string_view::npos) return "";
  return std::string(address.substr(at + 1));
}

std::string NewMessageId(std::string_view fromAddress) {
  std::string domain = DomainOf(fromAddress);
  // ComposeMime puts the id between angle brackets, so a domain that is empty, not ASCII or holds
  // a bracket, quote or blank gives way to a fixed one.
  if (domain.empty() || !isPrintableAscii(domain) || domain.find_first_of("<>\" ") != std::string::npos) {
    domain = "quorvex.invalid";
  }
  return hex(crypto::RandomBytes(16)) + "@" + domain;
}

std::string QuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t lineLength = 0;
  auto put = [&](std::string_view token) {
    // A token stays whole, so an escape is never split, and the "=" of the soft break brings a
    // full line to 76 characters. With 74 taken, "=C4" would make 77, so it moves to the next
    // line.
    if (lineLength + token.size() > 75) {
      out += "=\r\n";
      lineLength = 0;
    }
    out += token;
    lineLength += token.size();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // CRLF, a lone CR and a lone LF each give one CRLF; skipping the LF of a pair prevents a
      // doubled line end.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
      lineLength = 0;
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    // A blank or tab before a line end or the end of the text is written as =20 or =09, since mail
    // systems may strip trailing blanks.
    const bool atLineEnd = i + 1 == text.size() || text[i + 1] == '\r' || text[i + 1] == '\n';
    const bool literal = (u >= 33 && u <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atLineEnd);
    if (literal) {
      put(std::string_view(&text[i], 1));
    } else {
      put(fmt::format("={:02X}", u));
    }
  }
  return out;
}

std::string ComposeMime(const Message& m) {
  std::string out;
  out += "Date: " + FormatDate(m.date, m.dateOffsetSeconds) + "\r\n";
  out += "From: " + FormatAddress(m.from) + "\r\n";
  if (m.replyTo) out += "Reply-To: " + FormatAddress(*m.replyTo) + "\r\n";
  out += "To: " + addressList(m.to) + "\r\n";
  if (!m.cc.empty()) out += "Cc: " + addressList(m.cc) + "\r\n";
  out += "Subject: " + EncodeHeaderText(m.subject) + "\r\n";
  out += "Message-ID: <" + m.messageId + ">\r\n";
  out += "MIME-Version: 1.0\r\n";
  const std::string textHeaders =
      "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n";
  std::string body = QuotedPrintable(m.text);
  // The text ends with a line end with or without attachments; an empty text becomes a single
  // CRLF.
  if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0) body += "\r\n";
  if (m.attachments.empty()) {
    out += textHeaders + "\r\n" + body;
    return out;
  }
  // Base64 and quoted-printable never hold "=_", so the boundary cannot occur in a part.
  const std::string boundary = "=_" + hex(crypto::RandomBytes(12));
  out += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n\r\n";
  // The line end before a boundary belongs to the boundary: one more keeps the text's last line end.
  out += "--" + boundary + "\r\n" + textHeaders + "\r\n" + body + "\r\n";
  for (const Attachment& a : m.attachments) {
    out += "--" + boundary + "\r\n";
    out += "Content-Type: " + a.contentType + ";\r\n name=" + nameParameter(a.fileName) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "Content-Disposition: attachment;\r\n " + fileNameParameters(a.fileName) + "\r\n\r\n";
    out += base64Lines(a.bytes);
  }
  out += "--" + boundary + "--\r\n";
  return out;
}

}  // namespace quorvex::mail
