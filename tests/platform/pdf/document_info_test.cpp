#include "platform/pdf/document_info.h"

#include <gtest/gtest.h>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

namespace quorvex::pdf {
namespace {

// A PDF file with no pages and no document information, as qpdf writes one.
std::string emptyPdf() {
  QPDF document;
  document.emptyPDF();
  QPDFWriter writer(document);
  writer.setOutputMemory();
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

TEST(DocumentInfo, SetsEntriesInUnicodeAndKeepsTheOthers) {
  std::string first = WithDocumentInfo(emptyPdf(), {{"Title", "FV 1/2026"}, {"Producer", "Skia/PDF"}});
  std::string second = WithDocumentInfo(
      first,
      {{"Title", "FV 2/2026"}, {"Author", "Zakład \"Żółw\" & <Syn> Łódź"}, {"Creator", "Quorvex 1.0.370"}});
  EXPECT_EQ(second.substr(0, 5), "%PDF-");
  DocumentInfo expected = {{"Title", "FV 2/2026"},
                           {"Author", "Zakład \"Żółw\" & <Syn> Łódź"},
                           {"Creator", "Quorvex 1.0.370"},
                           {"Producer", "Skia/PDF"}};
  EXPECT_EQ(ReadDocumentInfo(second), expected);
}

TEST(DocumentInfo, RefusesBytesThatAreNotAPdf) {
  for (std::string bytes : {std::string(), std::string("<html>not a pdf</html>"), emptyPdf().substr(0, 40)}) {
    EXPECT_THROW(WithDocumentInfo(bytes, {{"Title", "x"}}), PdfError) << bytes;
    EXPECT_THROW(ReadDocumentInfo(bytes), PdfError) << bytes;
  }
}

}  // namespace
}  // namespace quorvex::pdf
