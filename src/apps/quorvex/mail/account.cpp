/*
 * Assembles the sender's account from the current settings and a separate password file.
 * CurrentAccount reads both anew at each call, so a change takes effect with the next message.
 * SetPassword stores what it is given, so PasswordProblem has to be asked before it.
 */
#include "apps/quorvex/mail/account.h"

#include "initializers/folders.h"
#include "initializers/settings.h"
#include "platform/files/secret_file.h"

namespace quorvex::mail {

namespace {

// A missing field and one that is not text both read as empty, so callers test only for emptiness.
std::string text(const initializers::SettingsMap& settings, const char* field) {
  const auto it = settings.find(field);
  return it != settings.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string PasswordPath() { return initializers::AppPath() + "/smtp-password"; }

bool PasswordIsSet() {
  const std::optional<std::string> password = files::ReadSecret(PasswordPath());
  return password && !password->empty();
}

void SetPassword(const std::string& password) {
  if (password.empty()) {
    files::RemoveSecret(PasswordPath());
  } else {
    files::WriteSecret(PasswordPath(), password);
  }
}

std::string PasswordProblem(std::string_view password) {
  if (password.size() > 500) return "hasło jest za długie (najwyżej 500 znaków)";
  for (char c : password) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so a password may hold UTF-8 letters such as "ł".
    if (u < 0x20 || u == 0x7F) return "hasło nie może zawierać znaków sterujących";
  }
  return "";
}

std::optional<SenderAccount> CurrentAccount() {
  const auto settings = initializers::CurrentSettings();
  if (!settings) return std::nullopt;
  SenderAccount account;
  account.smtp.host = text(*settings, "SmtpHost");
  account.from.address = text(*settings, "MailFrom");
  if (account.smtp.host.empty() || account.from.address.empty()) return std::nullopt;
  const auto port = settings->find("SmtpPort");
  // A port that is missing, not an integer, zero or negative gives 587, the usual mail submission
  // port.
  account.smtp.port = port != settings->end() && port->is_number_integer() && port->get<int64_t>() > 0
                          ? static_cast<int>(port->get<int64_t>())
                          : 587;
  // A security value that cannot be parsed falls back to StartTls, which goes with port 587.
  if (!ParseSecurity(text(*settings, "SmtpSecurity"), account.smtp.security)) {
    account.smtp.security = Security::StartTls;
  }
  account.smtp.user = text(*settings, "SmtpUser");
  // The password file is read only when there is a login. A missing file gives an empty password
  // here, not a missing account.
  if (!account.smtp.user.empty()) account.smtp.password = files::ReadSecret(PasswordPath()).value_or("");
  account.smtp.heloName = DomainOf(account.from.address);
  account.from.name = text(*settings, "MailFromName");
  if (account.from.name.empty()) account.from.name = text(*settings, "Name");
  if (const std::string replyTo = text(*settings, "MailReplyTo"); !replyTo.empty()) {
    account.replyTo = Address{"", replyTo};
  }
  return account;
}

}  // namespace quorvex::mail
