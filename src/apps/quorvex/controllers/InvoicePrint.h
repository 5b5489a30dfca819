#pragma once
// The printed invoice: GET /invoice/:id/print (its print view) and GET /api/v1/invoice/:id/pdf.

#include "apps/quorvex/config.h"
#include "platform/http/context.h"

namespace quorvex::program {

// The stored invoice's print view, a page of its own (no menu, no scripts) in the document language.
// No live invoice with that id: 404 "record not found".
http::Handler InvoicePrintPage(const app::AppConfig& config);

// The stored invoice as a PDF (application/pdf, an attachment named like the KSeF file with ".pdf";
// with "?inline=1" the same name, inline), printed by the attached browser. No live invoice with that id: 404
// "record not found". No browser, a busy one or a failed print: 503 {"message": ...}.
void InvoicePdfDownload(http::Context& ctx);

}  // namespace quorvex::program
