// The pieces of a message that other programs must read back exactly: encoded header words, the date,
// quoted-printable text. Whole messages are read back by Python's email module in smtp_client_test.
#include "platform/mail/mime.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/crypto/crypto.h"

namespace quorvex::mail {
namespace {

// The text of a header value made of encoded words, decoded again (each word's Base64 joined).
std::string decodeWords(const std::string& value) {
  std::string out;
  // Only the Base64 between the markers is kept. The line folds between words vanish, as a mail
  // reader drops them too, but any text left outside a word is lost as well, so the comparison
  // below also proves that the whole value was encoded.
  static const std::regex word(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=)");
  for (auto it = std::sregex_iterator(value.begin(), value.end(), word); it != std::sregex_iterator(); ++it) {
    out += crypto::FromBase64((*it)[1].str());
  }
  return out;
}

TEST(MailHeaders, PlainAsciiStaysAsItIsAndEverythingElseIsEncodedInWholeCharacters) {
  EXPECT_EQ(EncodeHeaderText("Invoice 7/03/2026"), "Invoice 7/03/2026");
  // CR and LF each become a blank, hence the two blanks. Kept as they were, they would start a new
  // header line and let a subject add a Bcc.
  EXPECT_EQ(EncodeHeaderText("a\r\nBcc: x@example.com"), "a  Bcc: x@example.com");
  // The last text is plain ASCII but contains the marker =?, which a reader could take for an
  // encoded word, so it has to be encoded too.
  const std::string cases[] = {
      "Faktura nr 7/03/2026 — Zażółć gęślą jaźń",
      "ąęćłńóśźż ĄĘĆŁŃÓŚŹŻ ąęćłńóśźż ĄĘĆŁŃÓŚŹŻ ąęćłńóśźż ĄĘĆŁŃÓŚŹŻ",
      "Рахунок-фактура № 12 від ТОВ «Ромашка» 😀😀😀😀😀😀😀😀😀😀",
      "looks =?encoded?= but is not",
  };
  for (const std::string& text : cases) {
    const std::string value = EncodeHeaderText(text);
    EXPECT_EQ(decodeWords(value), text);
    std::size_t start = 0;
    while (start < value.size()) {
      std::size_t end = value.find("\r\n ", start);
      if (end == std::string::npos) end = value.size();
      const std::string word = value.substr(start, end - start);
      // RFC 2047 allows an encoded word 75 characters at most, markers included.
      EXPECT_LE(word.size(), 75u) << word;
      // Each word decodes to whole characters: it does not start with a continuation byte.
      const std::string decoded = decodeWords(word);
      ASSERT_FALSE(decoded.empty());
      // UTF-8 continuation bytes have 10 as their top bits. If ą (C4 85) were split between two
      // words, the second would start with 85, and 85 & C0 is 80.
      EXPECT_NE(static_cast<unsigned char>(decoded[0]) & 0xC0, 0x80) << word;
      // Skips the three characters of the fold, CR, LF and blank. After the last word this passes
      // the end and stops the loop.
      start = end + 3;
    }
  }
}

TEST(MailHeaders, AddressesQuoteOrEncodeTheName) {
  EXPECT_EQ(FormatAddress({"", "jan@example.com"}), "jan@example.com");
  EXPECT_EQ(FormatAddress({"Jan \"JK\" Kowalski", "jan@example.com"}),
            "\"Jan \\\"JK\\\" Kowalski\" <jan@example.com>");
  // The six UTF-8 bytes of the name make eight Base64 characters without padding. The word stands
  // outside quotation marks, because readers do not decode encoded words inside them.
  EXPECT_EQ(FormatAddress({"Łąka", "biuro@laka.pl"}), "=?UTF-8?B?xYHEhWth?= <biuro@laka.pl>");
}

TEST(MailHeaders, DateIsInTheFormOfRfc5322WithItsZone) {
  using namespace std::chrono;
  const std::pair<sys_seconds, const char*> cases[] = {
      {sys_days{2026y / December / 17} + 22h + 21min + 8s, "Thu, 17 Dec 2026 22:21:08 +0000"},
      {sys_days{2024y / February / 29}, "Thu, 29 Feb 2024 00:00:00 +0000"},
      {sys_days{2027y / January / 3} + 9h + 5min, "Sun, 03 Jan 2027 09:05:00 +0000"},
  };
  for (const auto& [moment, text] : cases) EXPECT_EQ(FormatDate(moment), text);
  const sys_seconds late = sys_days{2026y / December / 31} + 23h + 30min;
  // One hour added to 23:30 moves the weekday, day, month and year together.
  EXPECT_EQ(FormatDate(late, 3600), "Fri, 01 Jan 2027 00:30:00 +0100");
  // The offset is 12600 seconds west, so 23:30 becomes 20:00. The zone is written as hours and
  // minutes, -0330.
  EXPECT_EQ(FormatDate(late, -(3 * 3600 + 1800)), "Thu, 31 Dec 2026 20:00:00 -0330");
}

TEST(MailHeaders, MessageIdsAreNewEachTimeAndCarryTheSendersDomain) {
  const std::string a = NewMessageId("biuro@zolw.pl");
  const std::string b = NewMessageId("biuro@zolw.pl");
  EXPECT_NE(a, b);
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{32}@zolw\\.pl"))) << a;
  // A sender without @ gets a fixed domain, so the identifier keeps its two-part form.
  EXPECT_TRUE(std::regex_match(NewMessageId("no-domain"), std::regex("[0-9a-f]{32}@quorvex\\.invalid")));
  EXPECT_EQ(DomainOf("a@b@c.pl"), "c.pl");
}

TEST(MailBody, QuotedPrintable) {
  // LF, CRLF and a lone CR all become CRLF, and a blank or tab at a line end is escaped because it
  // could be lost on the way. Lines hold at most 76 characters with the closing "=", so 80 letters
  // break after 75. After 74 letters the three characters of =C4 no longer fit, so the break comes
  // before them. A leading dot stays: doubling it belongs to the sending.
  const std::pair<std::string, std::string> cases[] = {
      {"Dzień dobry", "Dzie=C5=84 dobry"},
      {"a = b", "a =3D b"},
      {"trailing blank \nnext", "trailing blank=20\r\nnext"},
      {"tab\t\r\nCR only\rend", "tab=09\r\nCR only\r\nend"},
      {std::string(80, 'x'), std::string(75, 'x') + "=\r\n" + std::string(5, 'x')},
      {std::string(74, 'x') + "ą", std::string(74, 'x') + "=\r\n=C4=85"},
      {".starts with a dot", ".starts with a dot"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(QuotedPrintable(text), encoded) << text;
}

TEST(MailBody, EveryLineEndsInCrLfAndStaysShort) {
  Message m;
  m.from = {"Zakład Żółw", "biuro@zolw.pl"};
  m.to = {{"", "a@example.com"}, {"Łąka", "b@example.com"}};
  m.subject = "Faktura";
  m.text = std::string(500, 'y') + "\nkoniec";
  m.attachments = {{"f.pdf", "application/pdf", std::string(1000, '\xff')}};
  m.messageId = "x@zolw.pl";
  const std::string mime = ComposeMime(m);
  std::size_t start = 0;
  while (start < mime.size()) {
    const std::size_t end = mime.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    // A line consisting of a bare LF would make end equal to start, and the next check would look
    // at the line before.
    ASSERT_GT(end, start);
    EXPECT_EQ(mime[end - 1], '\r');
    // The length is counted without CR and LF; 78 is the limit RFC 5322 recommends.
    EXPECT_LE(end - 1 - start, 78u) << mime.substr(start, end - start);
    start = end + 1;
  }
  EXPECT_EQ(mime.find("localhost"), std::string::npos);
}

}  // namespace
}  // namespace quorvex::mail
