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

// The largest invoice whose PDF is made: beyond it the browser takes longer than a user waits for a
// PDF (measured: 3,000 lines print in about 5 s; 10,000 did not within 30 s), so the PDF is refused
// before the browser is asked. Lines count, and the bytes of the texts (the rules hold each text to a
// few hundred characters; rows stored before them may hold more).
inline constexpr std::size_t kMostPrintedLines = 3000;
inline constexpr std::size_t kMostPrintedText = 1 << 20;
// The refusal's text, a key of the translations.
inline constexpr const char* kTooLargeToPrint =
    "Faktura jest za duża do wydruku: PDF powstaje dla faktur do 3000 pozycji.";

// Whether the invoice is within the printed limits above.
bool Printable(const models::Invoice& invoice);

// The path of an invoice's print view on the program's server.
std::string InvoicePrintPath(uint64_t invoiceId);

// The invoice printed from the print view served on 127.0.0.1:port: A4, the page footer
// "strona N z M" in the document language, Title the invoice's number, Author the seller's name,
// Creator the program's name and version, CreationDate and ModDate the invoice's last change; the same
// stored invoice gives the same bytes. The browser has 30 s and 10 ms more for each line. Throws
// PdfUnavailable.
std::string InvoicePdf(const models::Invoice& invoice, unsigned short port,
                       const std::string& documentLanguage);

// The PDF's file name: "7-03-2024-Laka_Sp._z_o.o..pdf" for invoice "7/03/2024" of "Łąka Sp. z o.o.".
std::string InvoicePdfFileName(const models::Invoice& invoice);

}  // namespace quorvex::program
