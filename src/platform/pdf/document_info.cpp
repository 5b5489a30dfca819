#include "platform/pdf/document_info.h"

// qpdf's own smart pointer is not used: its headers give std::shared_ptr only.
#define POINTERHOLDER_TRANSITION 4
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
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const std::exception& e) {
    throw PdfError(e.what());
  }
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
