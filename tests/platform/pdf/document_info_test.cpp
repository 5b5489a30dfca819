/*
 * Builds a tiny PDF in memory and passes its bytes through WithDocumentInfo and ReadDocumentInfo,
 * both of which take the file as a string. The output of one write serves as the input of the
 * next, which shows what a rewrite replaces, what it keeps and when two results are byte for byte
 * the same. PdfDate supplies the date texts, and bytes that do not parse must end in PdfError.
 */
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
  // Copied by length, not up to a terminator: PDF bytes may contain zeros.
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

TEST(DocumentInfo, EqualPagesWithEqualEntriesGiveEqualBytesWhateverTheirDatesAndIds) {
  // Two prints of one page: the browser dates each and gives each a random /ID.
  std::string prints[2];
  for (int k = 0; k < 2; ++k) {
    prints[k] = WithDocumentInfo(
        emptyPdf(), {{"CreationDate", k ? "D:20261217224943+00'00'" : "D:20261217224946+00'00'"}});
    const auto id = prints[k].find("/ID [<");
    ASSERT_NE(id, std::string::npos);
    // The search text has 6 characters, so id + 6 is the first hex digit. Putting 32 digits in
    // place of 32 keeps the file's byte offsets right.
    prints[k].replace(id + 6, 32, std::string(32, k ? 'a' : 'b'));
  }
  // Without this the last comparison could pass on inputs that were equal from the start.
  ASSERT_NE(prints[0], prints[1]);
  const DocumentInfo entries = {{"Title", "FV 1/2026"},
                                {"CreationDate", PdfDate(std::chrono::sys_seconds{}, 0)}};
  EXPECT_EQ(WithDocumentInfo(prints[0], entries), WithDocumentInfo(prints[1], entries));
}

TEST(DocumentInfo, DatesInThePdfForm) {
  using namespace std::chrono;
  const sys_seconds moment = sys_days{2026y / March / 5} + 13h + 30min + 7s;
  EXPECT_EQ(PdfDate(moment, 3600), "D:20260305143007+01'00'");
  EXPECT_EQ(PdfDate(moment, 0), "D:20260305133007+00'00'");
  // The offset is in seconds and moves the clock as well: 13:30:07 less 4 h 30 min is 09:00:07.
  EXPECT_EQ(PdfDate(moment, -(4 * 3600 + 1800)), "D:20260305090007-04'30'");
}

TEST(DocumentInfo, RefusesBytesThatAreNotAPdf) {
  // The third input is a real PDF cut after 40 bytes.
  for (std::string bytes : {std::string(), std::string("<html>not a pdf</html>"), emptyPdf().substr(0, 40)}) {
    EXPECT_THROW(WithDocumentInfo(bytes, {{"Title", "x"}}), PdfError) << bytes;
    EXPECT_THROW(ReadDocumentInfo(bytes), PdfError) << bytes;
  }
}

}  // namespace
}  // namespace quorvex::pdf
