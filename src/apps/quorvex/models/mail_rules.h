#pragma once
// The rules of the mail settings and messages: a server name, a port, a security mode, one-line texts
// and message texts of bounded length.

#include <string_view>

#include "platform/validation/validator.h"

namespace quorvex::models {

// Registers "smtp_host", "smtp_port", "smtp_security", "mail_text=N" (at most N characters, no control
// characters) and "mail_body" (at most kMailBodyLimit characters, no control characters but line
// breaks and tabs).
void AddMailRules(validation::Validator& engine);

inline constexpr std::size_t kMailBodyLimit = 20000;

// The texts those rules accept.
bool IsMailLine(std::string_view text, std::size_t limit);
bool IsMailBody(std::string_view text);

}  // namespace quorvex::models
