#pragma once
// The name under which an invoice is saved: the same as the printed PDF's, with another extension.

#include <string>
#include <string_view>

namespace quorvex::ksef {

// The buyer's name made safe for a file name: Polish letters by their plain forms, every character
// other than an ASCII letter, digit, "_", white space, "-" or "." removed, every run of white space
// turned into "_" ("Łąka Sp. z o.o." gives "Laka_Sp._z_o.o.").
std::string SafeName(std::string_view name);

// The invoice number with "/" turned into "-", "-", the safe buyer name and the extension:
// ("7/03/2024", "Łąka Sp. z o.o.", ".xml") gives "7-03-2024-Laka_Sp._z_o.o..xml".
std::string InvoiceFileName(std::string_view number, std::string_view buyer, std::string_view extension);

// The Content-Disposition value of an attachment with that file name: an ASCII "filename" in which
// quotes, backslashes, control and non-ASCII characters became "_", and the exact name as the UTF-8
// "filename*" (RFC 6266), so that no typed text can break the header.
std::string AttachmentDisposition(std::string_view fileName);

}  // namespace quorvex::ksef
