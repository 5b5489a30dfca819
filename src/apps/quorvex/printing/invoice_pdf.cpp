/*
 * Makes an invoice's PDF by having the attached browser load the program's own print view over the
 * loopback address, then writing the document information into the result. InvoicePdf first takes
 * one of a few places, then gets the browser, prints and stamps the file; failures to start, print
 * or read the PDF reach the caller as PdfUnavailable. Printable is a separate check that
 * InvoicePdf does not make, so callers ask it beforehand.
 */
#include "apps/quorvex/printing/invoice_pdf.h"

#include <atomic>

#include "apps/quorvex/config.h"
#include "apps/quorvex/ksef/file_name.h"
#include "apps/quorvex/printing/attached_browser.h"
#include "apps/quorvex/printing/invoice_print.h"
#include "platform/pdf/document_info.h"

namespace quorvex::program {
namespace {

// The server's threads also serve the pages being printed: a few prints may wait for the browser,
// the rest are refused at once rather than holding every thread.
constexpr int kMostWaiting = 3;
std::atomic<int> waiting{0};

struct Admission {
  Admission() {
    // Counts first and compares after, so two threads cannot both take the last place. With three
    // admitted, a fourth raises the count to 4, puts it back to 3 and throws; the decrement is
    // done by hand because a constructor that throws gets no destructor call.
    if (++waiting > kMostWaiting) {
      --waiting;
      throw PdfUnavailable("the browser is busy printing other invoices; try again in a moment");
    }
  }
  ~Admission() { --waiting; }
};

}  // namespace

bool Printable(const models::Invoice& invoice) {
  if (invoice.Items.size() > kMostPrintedLines) return false;
  std::size_t text = 0;
  // Adds up the invoice's own string fields in bytes, not characters; the lines are not strings
  // themselves, so their texts are added separately below. Exactly 3000 lines or 1,048,576 bytes
  // still pass.
  storage::VisitFields(invoice, [&](const storage::FieldInfo&, const auto& value) {
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) text += value.size();
  });
  for (const models::InvoiceItem& line : invoice.Items) text += line.ProductName.size() + line.Unit.size();
  return text <= kMostPrintedText;
}

std::string InvoicePrintPath(uint64_t invoiceId) {
  return "/invoice/" + std::to_string(invoiceId) + "/print";
}

std::string InvoicePdf(const models::Invoice& invoice, unsigned short port,
                       const std::string& documentLanguage) {
  // Taken before the browser is asked for, since starting it can block as well, and given back on
  // every way out, exceptions included.
  Admission admitted;
  AttachedBrowser attached;
  try {
    attached = CurrentBrowser();
  } catch (const std::exception& e) {
    throw PdfUnavailable(std::string("the browser for printing did not start: ") + e.what());
  }
  if (!attached.printer) {
    throw PdfUnavailable(
        "no browser is attached to print with: PDF files are made by the program with its window");
  }
  browser::PrintSettings settings;
  settings.footerTemplate = PageFooterTemplate(documentLanguage);
  // The server asks for the run's secret on the print view too, so the browser has to send it with
  // its request.
  settings.requestHeaders = {{"Authorization", "Bearer " + attached.secret}};
  // 3000 lines add 30 seconds to the default timeout.
  settings.timeout += std::chrono::milliseconds(10) * static_cast<int64_t>(invoice.Items.size());
  std::string url = "http://127.0.0.1:" + std::to_string(port) + InvoicePrintPath(invoice.ID);
  std::string printed;
  try {
    printed = attached.printer->Print(url, settings);
  } catch (const std::exception& e) {
    throw PdfUnavailable(std::string("the browser could not print the invoice: ") + e.what());
  }
  try {
    // Dated by the invoice's last change, not by the print: the same invoice gives the same file.
    const std::string changed = pdf::PdfDate(std::chrono::floor<std::chrono::seconds>(invoice.UpdatedAt.utc),
                                             invoice.UpdatedAt.offsetSeconds);
    return pdf::WithDocumentInfo(printed, {{"Title", invoice.InvoiceNumber},
                                           {"Author", invoice.MeName},
                                           {"Creator", std::string(kProgramName) + " " + kVersion},
                                           {"CreationDate", changed},
                                           {"ModDate", changed}});
  } catch (const pdf::PdfError& e) {
    throw PdfUnavailable(std::string("the browser's PDF could not be read: ") + e.what());
  }
}

std::string InvoicePdfFileName(const models::Invoice& invoice) {
  return ksef::InvoiceFileName(invoice.InvoiceNumber, invoice.CName, ".pdf");
}

}  // namespace quorvex::program
