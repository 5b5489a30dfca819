#pragma once
// The KSeF certificates of the settings: import, list, removal. No answer carries a key or a password.

#include "platform/http/context.h"

namespace quorvex::program {

// POST /api/v1/settings/ksef-certificate {"certificate", "key", "password"} or {"pkcs12", "password"}:
// 200 {"data": the certificate's description}; 400 {"message": a sentence in the user's language,
// "errors": [{"field": "KsefCertificate.<Field>", "validation", "value"}]} naming the field at fault.
void KsefCertificateImport(http::Context& ctx);

// GET /api/v1/settings/ksef-certificates: {"data": [{"fingerprint", "type", "subject", "serial",
// "valid_from", "valid_to", "key_kind", "expires_soon"}]}; "expires_soon" is true within 30 days of the end.
void KsefCertificateList(http::Context& ctx);

// DELETE /api/v1/settings/ksef-certificate/:fingerprint: 200 {"status": "removed"}, 404 when there is none.
void KsefCertificateRemove(http::Context& ctx);

}  // namespace quorvex::program
