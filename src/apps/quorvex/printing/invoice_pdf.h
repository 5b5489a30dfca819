#pragma once
// An invoice's PDF: its print view printed by the attached browser, with the document information
// the program gives it.

#include <stdexcept>
#include <string>

#include "apps/quorvex/models/invoice.h"

namespace quorvex::program {

// The PDF cannot be made now: no browser is attached, it is busy, or it failed; what() says which,
// in words for the user.
class PdfUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The path of an invoice's print view on the program's server.
std::string InvoicePrintPath(uint64_t invoiceId);

// The invoice printed from the print view served on 127.0.0.1:port: A4, the page footer
// "strona N z M" in the document language, Title the invoice's number, Author the seller's name,
// Creator the program's name and version, CreationDate and ModDate the invoice's last change; the same
// stored invoice gives the same bytes. Throws PdfUnavailable.
std::string InvoicePdf(const models::Invoice& invoice, unsigned short port,
                       const std::string& documentLanguage);

// The PDF's file name: "7-03-2024-Laka_Sp._z_o.o..pdf" for invoice "7/03/2024" of "Łąka Sp. z o.o.".
std::string InvoicePdfFileName(const models::Invoice& invoice);

}  // namespace quorvex::program
