#pragma once
// The mail part of the settings: the password taken out of the body, fields cleared on purpose, the
// test message and the built-in templates.

#include "platform/http/context.h"

namespace quorvex::program {

// Wraps the settings' save. A JSON body's "smtp_password" (text; "" removes it) is checked and taken
// out of the body before the record is read, and kept in its private file once the settings are saved
// (a refused one answers 400 with the field "Settings.SmtpPassword" and saves nothing). The mail
// fields sent as "" are cleared (a plain save keeps what an empty value would clear), and
// "smtp_security": "none" is refused (400, "Settings.SmtpSecurity") unless the server is this
// computer. The answer says "smtp_password_set", never the password.
http::Handler MailSettingsSave(http::Handler save);

// POST /api/v1/mail/test {"to"}: sends a test message now, to "to" or to the sender's own address:
// 200 {"status": "sent"}; 502 {"message", "error": the server's exact answer}; 409 {"message"} without
// a mail account; 400 with the validation envelope for an address that is not one.
void MailTest(http::Context& ctx);

// GET /api/v1/mail/templates: the built-in templates {"data": {"pl": {"subject", "text"}, "en": …, "ua": …},
// "fields": [...]}, which the settings page shows for the templates not set.
void MailTemplates(http::Context& ctx);

}  // namespace quorvex::program
