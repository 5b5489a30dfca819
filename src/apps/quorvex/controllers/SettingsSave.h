#pragma once
// POST /api/v1/settings/:id?: the settings, with the KSeF token taken out of the body on the way.

#include "platform/http/context.h"

namespace quorvex::program {

// Wraps the settings' save: a JSON body's "ksef_token" (a string; "" removes the token) is checked and
// removed from the body before the record is read, and kept in the token file once the settings are
// saved (200). A refused token answers 400 with the validation envelope (field "Settings.KsefToken")
// and saves nothing. The answer never carries the token, only "ksef_token_set".
http::Handler SettingsSave(http::Handler save);

}  // namespace quorvex::program
