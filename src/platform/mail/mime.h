#pragma once
// An e-mail message as it travels: RFC 5322 headers with UTF-8 text in RFC 2047 encoded words, a
// quoted-printable UTF-8 text part and base64 attachments (RFC 2045-2046), file names per RFC 2231,
// every line ended by CRLF and at most 76 characters long, except a header that cannot be broken.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::mail {

struct Address {
  std::string name;     // UTF-8, may be empty
  std::string address;  // "jan@example.com"
};

struct Attachment {
  std::string fileName;     // UTF-8
  std::string contentType;  // "application/pdf"
  std::string bytes;
};

struct Message {
  Address from;
  std::vector<Address> to;
  std::vector<Address> cc;
  std::optional<Address> replyTo;
  std::string subject;  // UTF-8; line breaks and other control characters become blanks
  std::string text;     // UTF-8 plain text; any line ends
  std::vector<Attachment> attachments;
  std::string messageId;  // without the angle brackets: "1f3a...@example.com"
  std::chrono::system_clock::time_point date;
  int dateOffsetSeconds = 0;  // the sender's zone, east of UTC
};

// The whole message, ready to be sent: headers Date, From, Reply-To, To, Cc, Subject, Message-ID,
// MIME-Version and the body; multipart/mixed when there are attachments, a single text part otherwise.
std::string ComposeMime(const Message& message);

// A header value for UTF-8 text: the text itself when it is printable ASCII without "=?", otherwise
// RFC 2047 "B" encoded words of at most 75 characters, each holding whole characters, separated by
// CRLF and a blank (a folded header). Control characters become blanks.
std::string EncodeHeaderText(std::string_view text);

// An address as a header writes it: "Jan <jan@example.com>", the name quoted or encoded as needed.
std::string FormatAddress(const Address& address);

// The Date header's value for that moment in the zone `offsetSeconds` east of UTC:
// "Thu, 17 Dec 2026 23:21:08 +0100" (the day in two digits, as most mail programs write it).
std::string FormatDate(std::chrono::system_clock::time_point moment, int offsetSeconds = 0);

// A new Message-ID (without angle brackets) for a message from that address: 32 random hexadecimal
// digits, "@" and the address's domain.
std::string NewMessageId(std::string_view fromAddress);

// The domain of an address ("example.com" of "jan@example.com"), "" when there is no "@".
std::string DomainOf(std::string_view address);

// Quoted-printable text (RFC 2045 6.7) with CRLF line ends: each line end of the input (LF, CRLF or
// CR) becomes a CRLF, lines are broken with soft line breaks before 76 characters.
std::string QuotedPrintable(std::string_view text);

}  // namespace quorvex::mail
