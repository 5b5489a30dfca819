#pragma once
// The download of purchase invoices from KSeF in the background, under /api/v1/purchase/sync.

#include "platform/http/context.h"

namespace quorvex::program {

// POST /api/v1/purchase/sync [{"since": "YYYY-MM-DD"}]: starts a download with the settings' NIP,
// environment and sign-in; "since" is where a first download starts (90 days back without it).
// 202 {"data": the progress}; 409 {"message"} when one runs already; 400 {"message"} when the program
// cannot ask KSeF yet (no NIP, no token nor certificate); 400 with the validation report for a "since"
// that is not a date or is in the future; 503 when the program runs without its background work.
void ReceivedSyncStart(http::Context& ctx);

// GET /api/v1/purchase/sync: {"data": the progress of the running or the last download}.
void ReceivedSyncState(http::Context& ctx);

}  // namespace quorvex::program
