// Sending to a real SMTP server on loopback (aiosmtpd, tests/tools/smtp_double.py), which reads each
// message back with Python's email module: what it sees of the headers and the attachments, the
// login, STARTTLS and TLS with a verified certificate, and the server's answers to failures.
#include "platform/mail/smtp_client.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/crypto/crypto.h"
#include "platform/mail/mime.h"
#include "support/smtp_double.h"

namespace quorvex::mail {
namespace {

using testing::SmtpDouble;
using testing::SmtpDoubleOptions;
using Kind = SmtpError::Kind;

// Without encryption the host has to be a loopback address, as SendMail refuses plain SMTP to
// other hosts. Tests that log in or use TLS change the returned copy.
SmtpAccount accountFor(const SmtpDouble& server, Security security = Security::None) {
  SmtpAccount account;
  account.host = "127.0.0.1";
  account.port = server.Port();
  account.security = security;
  account.heloName = "zolw.pl";
  account.timeout = std::chrono::milliseconds(10000);
  return account;
}

Message sample() {
  Message m;
  m.from = {"Zakład Żółw", "biuro@zolw.pl"};
  m.to = {{"Łąka Sp. z o.o.", "faktury@laka.pl"}};
  m.cc = {{"", "ksiegowa@laka.pl"}};
  m.replyTo = Address{"", "odpowiedzi@zolw.pl"};
  m.subject = "Faktura nr 7/03/2026 od Zakład Żółw — zażółć gęślą jaźń, proszę o zapłatę do 21.03.2026";
  // The line with a single dot would end the message early if the client did not double it. "From
  // " at a line start, the trailing blank and the line of 200 letters are further places where a
  // message can be altered on its way.
  m.text =
      "Dzień dobry,\n\nw załączniku faktura.\n.\nFrom here\ntrailing blank \n" + std::string(200, 'z') + "\n";
  std::string binary;
  // Makes 10240 bytes in which each byte value occurs 40 times, zero, CR and LF included, so a
  // conversion of line ends or a stop at a zero byte would show.
  for (int i = 0; i < 256 * 40; ++i) binary += static_cast<char>(i % 256);
  m.attachments = {{"7-03-2026-Laka_Sp._z_o.o..pdf", "application/pdf", binary},
                   {"Łąka — zażółć.xml", "application/xml", "<?xml version=\"1.0\"?>\r\n<a>ż</a>\n."}};
  m.messageId = NewMessageId(m.from.address);
  m.date = std::chrono::system_clock::now();
  return m;
}

// The text as the email module gave it, with its line ends as LF.
std::string lf(const nlohmann::json& text) {
  std::string out;
  // Drops each CR, so that text which travelled with CRLF can be compared with the LF original.
  // Attachments are compared without this step, as their bytes must not change.
  for (char c : text.get<std::string>()) {
    if (c != '\r') out += c;
  }
  return out;
}

std::string sha256Hex(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // The digest is raw bytes, each written as two digits with the high half first: 0x9F gives "9f".
  // The cast keeps the value between 0 and 255 where char is signed.
  for (char c : crypto::Sha256(bytes)) {
    out += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
    out += digits[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

TEST(SmtpClient, PythonsEmailModuleReadsBackEveryHeaderTheTextAndTheAttachmentsByteForByte) {
  SmtpDouble server;
  const Message m = sample();
  // The recipients are given apart from the message. The Cc address gets its copy because it is in
  // this list, not because a header names it.
  SendMail(accountFor(server), m.from.address, {"faktury@laka.pl", "ksiegowa@laka.pl"}, ComposeMime(m));
  const auto got = server.WaitFor(1);
  // Stops before got[0] is read if no message arrived.
  ASSERT_EQ(got.size(), 1u);
  const nlohmann::json& r = got[0];
  // The parser notes malformed structure as defects instead of failing, so the list has to be
  // checked by itself.
  EXPECT_EQ(r["defects"], nlohmann::json::array());
  EXPECT_EQ(r["headers"]["Subject"], m.subject);
  EXPECT_EQ(r["headers"]["From"], "Zakład Żółw <biuro@zolw.pl>");
  // Python quotes the name for its dots.
  EXPECT_EQ(r["headers"]["To"], "\"Łąka Sp. z o.o.\" <faktury@laka.pl>");
  EXPECT_EQ(r["headers"]["Cc"], "ksiegowa@laka.pl");
  EXPECT_EQ(r["headers"]["Reply-To"], "odpowiedzi@zolw.pl");
  // The identifier is kept without angle brackets, which are added when the header is written.
  EXPECT_EQ(r["headers"]["Message-ID"], "<" + m.messageId + ">");
  EXPECT_EQ(r["headers"]["Date"], FormatDate(m.date));
  EXPECT_EQ(r["mail_from"], "biuro@zolw.pl");
  EXPECT_EQ(r["rcpt_tos"], (nlohmann::json{"faktury@laka.pl", "ksiegowa@laka.pl"}));
  EXPECT_EQ(r["helo"], "zolw.pl");
  EXPECT_EQ(r["content_type"], "multipart/mixed");
  EXPECT_EQ(r["text_charset"], "utf-8");
  EXPECT_EQ(lf(r["text"]), m.text);
  ASSERT_EQ(r["attachments"].size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const nlohmann::json& a = r["attachments"][k];
    EXPECT_EQ(a["filename"], m.attachments[k].fileName);
    EXPECT_EQ(a["content_type"], m.attachments[k].contentType);
    EXPECT_EQ(testing::ReadWholeFile(a["path"].get<std::string>()), m.attachments[k].bytes);
    EXPECT_EQ(a["sha256"], sha256Hex(m.attachments[k].bytes));
  }
  EXPECT_EQ(server.Raw(0).find("localhost"), std::string::npos);
}

TEST(SmtpClient, AMessageWithoutAttachmentsIsOneTextPart) {
  SmtpDouble server;
  Message m = sample();
  // With no attachments the text is the message itself, not a multipart with one part. The cleared
  // Cc must leave no header behind, not even an empty one.
  m.attachments.clear();
  m.cc.clear();
  m.replyTo.reset();
  SendMail(accountFor(server), m.from.address, {"faktury@laka.pl"}, ComposeMime(m));
  const auto got = server.WaitFor(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["content_type"], "text/plain");
  EXPECT_EQ(lf(got[0]["text"]), m.text);
  EXPECT_FALSE(got[0]["headers"].contains("Cc"));
  EXPECT_EQ(got[0]["defects"], nlohmann::json::array());
}

TEST(SmtpClient, LogsInAndKeepsTheServersExactAnswerWhenTheLoginIsRefused) {
  // This server demands a login. The password holds a blank and a letter outside ASCII, so it also
  // has to reach the server as the right bytes.
  SmtpDouble server({.auth = "biuro@zolw.pl:Tajne hasło 1"});
  SmtpAccount account = accountFor(server);
  account.user = "biuro@zolw.pl";
  account.password = "Tajne hasło 1";
  const std::string message = ComposeMime(sample());
  SendMail(account, "biuro@zolw.pl", {"faktury@laka.pl"}, message);
  ASSERT_EQ(server.WaitFor(1).size(), 1u);
  EXPECT_TRUE(server.Received()[0]["authenticated"]);

  account.password = "wrong";
  try {
    SendMail(account, "biuro@zolw.pl", {"faktury@laka.pl"}, message);
    // Reached only if SendMail returned normally. Without it a send that wrongly succeeded would
    // pass the test, since the checks stand in the catch block.
    FAIL() << "sent with a wrong password";
  } catch (const SmtpError& e) {
    EXPECT_EQ(e.GetKind(), Kind::Permanent);
    EXPECT_EQ(e.Code(), 535);
    EXPECT_STREQ(e.what(), "535 5.7.8 Authentication credentials invalid");
    // The error text is the server's answer and must not repeat the password that was tried.
    EXPECT_EQ(std::string(e.what()).find("wrong"), std::string::npos);
  }
  // An empty user means that no login is attempted, although a password is still set. The server
  // then refuses with 530 instead of 535.
  account.user.clear();
  try {
    SendMail(account, "biuro@zolw.pl", {"faktury@laka.pl"}, message);
    FAIL() << "sent without a login";
  } catch (const SmtpError& e) {
    EXPECT_EQ(e.GetKind(), Kind::Permanent);
    EXPECT_EQ(e.Code(), 530);
  }
  // Only the first send was accepted; neither refused one left a message.
  EXPECT_EQ(server.Received().size(), 1u);
}

TEST(SmtpClient, TellsTemporaryFromPermanentAnswersAndDroppedConnections) {
  SmtpDouble server;
  // The planned answers are used up one per message, in this order. "drop" closes the connection
  // without an answer.
  server.Plan(nlohmann::json::parse(
      R"([[451, "4.3.0 Mailbox temporarily unavailable"], [554, "5.7.1 Message rejected as spam"], "drop"])"));
  const std::string message = ComposeMime(sample());
  struct Case {
    Kind kind;
    int code;
    std::string text;
  };
  // The order must follow the plan above. Codes from 400 are temporary and those from 500
  // permanent. A dropped connection has no answer to report, so its code is 0.
  const Case cases[] = {
      {Kind::Temporary, 451, "451 4.3.0 Mailbox temporarily unavailable"},
      {Kind::Permanent, 554, "554 5.7.1 Message rejected as spam"},
      {Kind::Connection, 0, ""},
  };
  for (const Case& c : cases) {
    try {
      SendMail(accountFor(server), "biuro@zolw.pl", {"faktury@laka.pl"}, message);
      FAIL() << "accepted instead of " << c.code;
    } catch (const SmtpError& e) {
      EXPECT_EQ(e.GetKind(), c.kind) << e.what();
      EXPECT_EQ(e.Code(), c.code) << e.what();
      // Trying again makes sense after a temporary answer or a lost connection, but not after a
      // permanent refusal.
      EXPECT_EQ(e.Retryable(), c.kind != Kind::Permanent);
      // The wording for a dropped connection does not come from the server and is left unchecked.
      if (!c.text.empty()) {
        EXPECT_EQ(e.what(), c.text);
      }
    }
  }
  // The plan is used up, so this message is accepted. It is the only one stored, which shows that
  // the three failures stored nothing.
  SendMail(accountFor(server), "biuro@zolw.pl", {"faktury@laka.pl"}, message);
  EXPECT_EQ(server.WaitFor(1).size(), 1u);

  server.Kill();
  try {
    SendMail(accountFor(server), "biuro@zolw.pl", {"faktury@laka.pl"}, message);
    FAIL() << "sent to a server that is gone";
  } catch (const SmtpError& e) {
    EXPECT_EQ(e.GetKind(), Kind::Connection) << e.what();
  }
}

TEST(SmtpClient, StartTlsAndTlsAreVerifiedAgainstTrustedCertificates) {
  const std::string message = ComposeMime(sample());
  // The first round starts in plain text and switches with STARTTLS, the second uses TLS from the
  // first byte. Both must verify the certificate.
  for (bool implicit : {false, true}) {
    SmtpDouble server({.auth = "u:p", .starttls = !implicit, .implicitTls = implicit});
    SmtpAccount account = accountFor(server, implicit ? Security::Tls : Security::StartTls);
    account.user = "u";
    account.password = "p";
    // The system's authorities do not know the test authority: nothing is sent.
    try {
      SendMail(account, "biuro@zolw.pl", {"faktury@laka.pl"}, message);
      FAIL() << "sent to an untrusted server";
    } catch (const SmtpError& e) {
      // An unverified certificate is reported as a matter of setup, apart from lost connections,
      // which may be retried.
      EXPECT_EQ(e.GetKind(), Kind::Setup) << e.what();
    }
    // Only the trusted authority changes, so the success that follows shows that the certificate
    // was the cause of the refusal.
    account.caFile = server.CaFile();
    SendMail(account, "biuro@zolw.pl", {"faktury@laka.pl"}, message);
    const auto got = server.WaitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0]["tls"]);
    EXPECT_TRUE(got[0]["authenticated"]);
  }
}

TEST(SmtpClient, NeverSpeaksPlainToAServerThatShouldEncryptNorToAnotherComputer) {
  // This server does not offer STARTTLS. The client has to give up then, because going on would
  // send the message unencrypted.
  SmtpDouble plain;
  try {
    SendMail(accountFor(plain, Security::StartTls), "biuro@zolw.pl", {"faktury@laka.pl"}, "x");
    FAIL() << "sent without STARTTLS";
  } catch (const SmtpError& e) {
    EXPECT_EQ(e.GetKind(), Kind::Setup) << e.what();
  }
  // Only the host differs from an account that works. The kind is Setup and not Connection, so the
  // refusal comes from the rule about plain SMTP and not from a failed attempt to connect.
  SmtpAccount remote = accountFor(plain);
  remote.host = "smtp.example.com";
  try {
    SendMail(remote, "biuro@zolw.pl", {"faktury@laka.pl"}, "x");
    FAIL() << "plain SMTP to another computer";
  } catch (const SmtpError& e) {
    EXPECT_EQ(e.GetKind(), Kind::Setup);
  }
  EXPECT_TRUE(plain.Received().empty());
}

TEST(SmtpClient, HostRules) {
  // The whole 127 network counts, not just 127.0.0.1. Names that merely begin with a loopback name
  // belong to other computers, so comparing the beginning is not enough.
  const std::pair<const char*, bool> loopback[] = {
      {"127.0.0.1", true},         {"127.1.2.3", true},          {"::1", true},
      {"localhost", true},         {"127.0.0.1.example", false}, {"10.0.0.1", false},
      {"localhost.example", false}};
  for (const auto& [host, ok] : loopback) EXPECT_EQ(IsLoopbackHost(host), ok) << host;
  // An IPv6 address is accepted as well as a name. Empty text, a path, a blank inside and a
  // leading dash are refused.
  const std::pair<const char*, bool> names[] = {
      {"smtp.gmail.com", true},      {"2001:db8::1", true}, {"", false},
      {"smtp.example.com/x", false}, {"a b", false},        {"-x", false}};
  for (const auto& [host, ok] : names) EXPECT_EQ(IsHostName(host), ok) << host;
}

}  // namespace
}  // namespace quorvex::mail
