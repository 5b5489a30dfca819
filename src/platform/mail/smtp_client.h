#pragma once
// Sending one message to an SMTP server (libcurl): STARTTLS or TLS from the start, with the server's
// certificate and host name checked against the system's certificates, or plain SMTP to this computer
// only; login when a user name is given. Failures keep the server's own answer.

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::mail {

enum class Security {
  StartTls,  // "starttls": plain connection upgraded to TLS before anything else is said (refused without it)
  Tls,       // "tls": TLS from the first byte (port 465)
  None,      // "none": no encryption; allowed only to a loopback host
};

// "starttls", "tls" or "none"; false for anything else.
bool ParseSecurity(std::string_view text, Security& security);

// True for 127.0.0.1 (and the rest of 127/8), ::1 and "localhost".
bool IsLoopbackHost(std::string_view host);

// A host name or an IP address that can stand in an SMTP URL: letters, digits, "-", "." (and ":"
// for IPv6 addresses), at most 253 characters.
bool IsHostName(std::string_view host);

struct SmtpAccount {
  std::string host;
  int port = 587;
  Security security = Security::StartTls;
  std::string user;      // no login when empty
  std::string password;  // never logged nor put into an error's text
  // The name this computer gives in EHLO (a domain; never "localhost").
  std::string heloName;
  std::chrono::milliseconds timeout{60000};
  // The certificates to trust instead of the system's (a PEM file); for tests against a local server.
  std::string caFile;
};

class SmtpError : public std::runtime_error {
 public:
  enum class Kind {
    Temporary,   // a 4xx answer: try again later
    Permanent,   // a 5xx answer (a refused login, recipient or message): trying again does not help
    Connection,  // no server, the connection dropped or timed out: try again later
    Setup,       // the account cannot work: plain SMTP to another computer, TLS refused or not trusted
  };
  // what() is the server's last answer when there was one ("535 5.7.8 Authentication credentials
  // invalid"), otherwise a description of the failure.
  SmtpError(Kind kind, int code, const std::string& text)
      : std::runtime_error(text), kind_(kind), code_(code) {}
  Kind GetKind() const { return kind_; }
  // The server's reply code, 0 when it gave none.
  int Code() const { return code_; }
  bool Retryable() const { return kind_ == Kind::Temporary || kind_ == Kind::Connection; }

 private:
  Kind kind_;
  int code_;
};

// Sends `message` (a complete RFC 5322 message with CRLF line ends) from `sender` to every recipient,
// all or none: a refused recipient fails the whole message. Throws SmtpError.
void SendMail(const SmtpAccount& account, const std::string& sender,
              const std::vector<std::string>& recipients, std::string_view message);

}  // namespace quorvex::mail
