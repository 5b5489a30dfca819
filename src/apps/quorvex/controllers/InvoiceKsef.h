#pragma once
// GET /api/v1/invoice/:id/ksef: the stored invoice as a KSeF FA(3) document.

#include <cstdint>

#include "platform/http/context.h"

namespace quorvex::program {

// Answers the invoice with that id as an FA(3) document (Content-Type "application/xml;
// charset=utf-8"), as an attachment named like the printed PDF with ".xml". No live invoice with that
// id: 404 "record not found". An invoice the schema would refuse: 400 {"message": "KSeF validation
// error", "errors": [{"field", "validation": "ksef", "value"}]}, nothing else is sent.
// The same document every time: a draft's is made from the invoice as stored (so it changes only when
// the invoice does); an issued invoice's is made once and kept, and its exact bytes are answered.
void InvoiceKsef(http::Context& ctx);

// GET /api/v1/invoice/number-use?number=&nip=&id=: the years of the other live invoices of the seller
// with that NIP that carry the number, {"years": [2025]} (KSeF takes a seller's number once, whatever
// the year); empty for an empty number or a NIP of the wrong form. The invoice `id` itself is not
// counted.
void InvoiceNumberUse(http::Context& ctx);

}  // namespace quorvex::program
