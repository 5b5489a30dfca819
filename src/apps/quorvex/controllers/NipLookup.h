#pragma once
// GET /api/v1/lookup/nip/:nip?date=YYYY-MM-DD: the buyer's data from the VAT white list.

#include "platform/http/context.h"

namespace quorvex::program {

// 200 {"name", "address_1", "postcode", "town", "vat_status", "accounts": [...]}; 400 with the
// validation report for a NIP whose check digit is wrong or a bad date; 404 {"message"} when the
// register does not know the NIP; 502 {"message"} when it cannot be asked. Messages are in the
// interface language.
void NipLookup(http::Context& ctx);

}  // namespace quorvex::program
