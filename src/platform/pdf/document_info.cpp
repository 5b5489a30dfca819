#include "platform/pdf/document_info.h"

// qpdf's own smart pointer is not used: its headers give std::shared_ptr only.
#define POINTERHOLDER_TRANSITION 4
#include <cstdio>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

namespace quorvex::pdf {
namespace {

// Reads the bytes strictly and silently: no recovery of a damaged file, no warnings on stderr.
void open(QPDF& document, std::string_view bytes) {
  document.setSuppressWarnings(true);
  document.setAttemptRecovery(false);
  document.processMemoryFile("document.pdf", bytes.data(), bytes.size());
}

}  // namespace

std::string WithDocumentInfo(std::string_view bytes, const DocumentInfo& entries) {
  try {
    QPDF document;
    open(document, bytes);
    QPDFObjectHandle trailer = document.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary()) {
      info = document.makeIndirectObject(QPDFObjectHandle::newDictionary());
      trailer.replaceKey("/Info", info);
    }
    for (const auto& [name, value] : entries)
      info.replaceKey("/" + name, QPDFObjectHandle::newUnicodeString(value));
    QPDFWriter writer(document);
    writer.setOutputMemory();
    // The streams are written as they came: already compressed, nothing to gain from decoding them.
    writer.setDecodeLevel(qpdf_dl_none);
    // The file's /ID is made from its content (the browser gives each print a random one), so the same
    // page with the same entries gives the same bytes.
    // The browser's /ID goes: its first half would be kept otherwise.
    trailer.removeKey("/ID");
    writer.setDeterministicID(true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const std::exception& e) {
    throw PdfError(e.what());
  }
}

std::string PdfDate(std::chrono::sys_seconds utc, int offsetSeconds) {
  using namespace std::chrono;
  const auto local = utc + seconds(offsetSeconds);
  const auto day = floor<days>(local);
  const year_month_day date(day);
  const hh_mm_ss time(local - day);
  const int zone = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  char text[40];
  std::snprintf(text, sizeof text, "D:%04d%02u%02u%02d%02d%02d%c%02d'%02d'", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), offsetSeconds < 0 ? '-' : '+', zone / 3600,
                zone % 3600 / 60);
  return text;
}

DocumentInfo ReadDocumentInfo(std::string_view bytes) {
  try {
    QPDF document;
    open(document, bytes);
    DocumentInfo entries;
    QPDFObjectHandle info = document.getTrailer().getKey("/Info");
    if (!info.isDictionary()) return entries;
    for (const std::string& key : info.getKeys()) {
      QPDFObjectHandle value = info.getKey(key);
      if (value.isString()) entries[key.substr(1)] = value.getUTF8Value();
    }
    return entries;
  } catch (const std::exception& e) {
    throw PdfError(e.what());
  }
}

}  // namespace quorvex::pdf
