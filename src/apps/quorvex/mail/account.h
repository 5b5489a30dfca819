#pragma once
// The sender's mail account: the server, security, login and addresses chosen in the settings, and
// the password, kept outside the database in a file only the user can read (like the KSeF token) and
// never shown, logged or answered.

#include <optional>
#include <string>
#include <string_view>

#include "platform/mail/mime.h"
#include "platform/mail/smtp_client.h"

namespace quorvex::mail {

// The password file: "<application folder>/smtp-password".
std::string PasswordPath();
bool PasswordIsSet();
// Keeps the password (an empty one removes it); throws std::runtime_error when the file cannot be
// written.
void SetPassword(const std::string& password);
// Why a typed password is refused, "" when it is acceptable: at most 500 bytes, no control characters.
std::string PasswordProblem(std::string_view password);

// What the program sends with, from the settings now in force and the password file.
struct SenderAccount {
  SmtpAccount smtp;
  Address from;  // mail_from_name (or the seller's name) and mail_from
  std::optional<Address> replyTo;
};

// The account, or nothing when the settings lack a server or a sender's address.
std::optional<SenderAccount> CurrentAccount();

}  // namespace quorvex::mail
