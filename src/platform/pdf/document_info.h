#pragma once
// The document information of a PDF file (its Title, Author, Creator...), read and written with qpdf.

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvex::pdf {

// Bytes that are not a PDF file qpdf can read; what() is qpdf's message.
class PdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Entry name without its slash ("Title", "Author", "Creator") → UTF-8 text.
using DocumentInfo = std::map<std::string, std::string, std::less<>>;

// The PDF with the given entries of its document information set (added or replaced; the others kept),
// written out again with its objects as they were and an /ID made from its content, so that equal
// pages with equal entries give equal bytes. Texts outside Latin-1 are stored as UTF-16, as the PDF
// format wants. Throws PdfError.
std::string WithDocumentInfo(std::string_view pdf, const DocumentInfo& entries);

// A date as the document information writes it: "D:20260305143000+01'00'" for that moment in the zone
// offsetSeconds east of UTC.
std::string PdfDate(std::chrono::sys_seconds utc, int offsetSeconds);

// The text entries of the PDF's document information. Throws PdfError.
DocumentInfo ReadDocumentInfo(std::string_view pdf);

}  // namespace quorvex::pdf
