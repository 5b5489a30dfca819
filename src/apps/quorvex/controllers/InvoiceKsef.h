#pragma once
// GET /api/v1/invoice/:id/ksef: the stored invoice as a KSeF FA(3) document.

#include "platform/http/context.h"

namespace quorvex::app {

// Answers the invoice with that id as an FA(3) document (Content-Type "application/xml;
// charset=utf-8"), as an attachment named like the printed PDF with ".xml". No live invoice with that
// id: 404 "record not found". An invoice the schema would refuse: 400 {"message": "KSeF validation
// error", "errors": [{"field", "validation": "ksef", "value"}]}, nothing else is sent.
void InvoiceKsef(http::Context& ctx);

}  // namespace quorvex::app
