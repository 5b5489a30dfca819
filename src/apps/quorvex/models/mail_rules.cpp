/*
 * Checks mail settings and message texts, and makes the checks available to the validator under
 * rule names. Each registered function adapts a field to a plain check, and the text checks are
 * also callable directly, so both ways give the same answer.
 */
#include "apps/quorvex/models/mail_rules.h"

#include <string>

#include "platform/mail/smtp_client.h"
#include "platform/validation/rules.h"
#include "utils/text/utf8.h"

namespace quorvex::models {

namespace {

// Expects valid UTF-8, which its callers check first: only then is a C2 byte certain to start a
// character in the second loop.
bool hasControl(std::string_view text, bool lineBreaksAllowed) {
  for (char c : text) {
    // A plain char may be signed, and bytes from 0x80 up would then be negative and pass for
    // controls below 0x20.
    const auto u = static_cast<unsigned char>(c);
    if (lineBreaksAllowed && (c == '\n' || c == '\r' || c == '\t')) continue;
    if (u < 0x20 || u == 0x7F) return true;
  }
  // C1 controls (U+0080 to U+009F) are the bytes C2 80 to C2 9F.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) == 0xC2 && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      return true;
    }
  }
  return false;
}

bool smtpHost(const validation::FieldLevel& fl) { return mail::IsHostName(fl.Field().text); }

bool smtpPort(const validation::FieldLevel& fl) {
  // The checks run left to right: at most five digits and nothing else reach std::stoi, so it
  // cannot throw. "65536" is refused by the range, "00025" passes as 25.
  const std::string t = fl.Field().String();
  return !t.empty() && t.size() <= 5 && t.find_first_not_of("0123456789") == std::string::npos &&
         std::stoi(t) >= 1 && std::stoi(t) <= 65535;
}

bool smtpSecurity(const validation::FieldLevel& fl) {
  mail::Security security;
  return mail::ParseSecurity(fl.Field().text, security);
}

// A rule written without a number allows 250 characters.
bool mailText(const validation::FieldLevel& fl) {
  const std::string limit(fl.Param());
  return IsMailLine(fl.Field().text, limit.empty() ? 250 : static_cast<std::size_t>(std::stoul(limit)));
}

bool mailBody(const validation::FieldLevel& fl) { return IsMailBody(fl.Field().text); }

}  // namespace

// The limit counts code points, not bytes: "żó" is 2 although it takes 4 bytes.
bool IsMailLine(std::string_view text, std::size_t limit) {
  return utf8::IsValid(text) && validation::CodePointCount(text) <= limit && !hasControl(text, false);
}

bool IsMailBody(std::string_view text) {
  return utf8::IsValid(text) && validation::CodePointCount(text) <= kMailBodyLimit && !hasControl(text, true);
}

void AddMailRules(validation::Validator& engine) {
  engine.RegisterValidation("smtp_host", smtpHost);
  engine.RegisterValidation("smtp_port", smtpPort);
  engine.RegisterValidation("smtp_security", smtpSecurity);
  engine.RegisterValidation("mail_text", mailText);
  engine.RegisterValidation("mail_body", mailBody);
}

}  // namespace quorvex::models
