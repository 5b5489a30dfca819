/*
 * Checks a document against the built-in FA(3) schema. The first call compiles the schema, with a
 * loader of its own answering the imports from the built-in files, and later calls reuse the
 * result. Each check parses the text into a tree and validates the tree, and one callback gathers
 * the faults of schema, parser and validator as texts. The lock is taken before the schema is
 * compiled or used, because the loader is a global setting of libxml2.
 */
#include "apps/quorvex/ksef/schema.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <memory>
#include <mutex>
#include <stdexcept>

#include "utils/fs/fs.h"

namespace quorvex::ksef {

namespace {

constexpr std::string_view kSchemaFolder = "resources/ksef/schema";
constexpr std::string_view kMainSchema = "schemat_FA(3)_v1-0E.xsd";

const fs::ReadOnlyTree& schemaFiles() {
  static const fs::ReadOnlyTree tree = fs::BuildFS(kSchemaFolder);
  return tree;
}

// Answers the schema's imports and includes (an absolute address of the ministry's server, or a
// name relative to it) with the built-in file of the same name; anything else is not loaded at all.
xmlParserInputPtr builtInSchemaLoader(const char* url, const char*, xmlParserCtxtPtr ctxt) {
  if (url == nullptr) return nullptr;
  std::string_view address(url);
  // Only the part after the last slash is looked up. Without a slash, npos + 1 wraps to 0 and the
  // whole name is used.
  std::string_view name = address.substr(address.find_last_of('/') + 1);
  std::optional<std::string_view> data = schemaFiles().Find(name);
  if (!data || !name.ends_with(".xsd")) return nullptr;
  xmlParserInputBufferPtr buffer =
      xmlParserInputBufferCreateMem(data->data(), static_cast<int>(data->size()), XML_CHAR_ENCODING_NONE);
  if (buffer == nullptr) return nullptr;
  xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
  if (input == nullptr) {
    // The buffer passes to the input only when the input is made, so it has to be freed here.
    xmlFreeParserInputBuffer(buffer);
    return nullptr;
  }
  // The address stays the base of the file's own relative includes.
  input->filename = reinterpret_cast<const char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(url)));
  return input;
}

// Used as libxml2's error callback and also called directly for a parse error. The untyped pointer
// must be a vector of strings, since the cast below cannot check it.
void collect(void* messages, xmlErrorPtr error) {
  if (error == nullptr || error->message == nullptr) return;
  std::string text = error->message;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (error->line > 0) text = "line " + std::to_string(error->line) + ": " + text;
  static_cast<std::vector<std::string>*>(messages)->push_back(std::move(text));
}

struct SchemaDeleter {
  void operator()(xmlSchemaPtr schema) const { xmlSchemaFree(schema); }
};

// libxml2's loader and the schema are shared by the whole process: one check at a time.
std::mutex& schemaLock() {
  static std::mutex lock;
  return lock;
}

xmlSchemaPtr compiledSchema() {
  // The static is filled once, on the first call. If the lambda throws, it stays unfilled and the
  // next call compiles again.
  static const std::unique_ptr<xmlSchema, SchemaDeleter> schema = [] {
    xmlInitParser();
    std::optional<std::string_view> main = schemaFiles().Find(kMainSchema);
    if (!main) throw std::runtime_error("the FA(3) schema is not built into the program");
    xmlExternalEntityLoader previous = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(builtInSchemaLoader);
    std::vector<std::string> messages;
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewMemParserCtxt(main->data(), static_cast<int>(main->size()));
    xmlSchemaPtr compiled = nullptr;
    if (parser != nullptr) {
      xmlSchemaSetParserStructuredErrors(parser, collect, &messages);
      compiled = xmlSchemaParse(parser);
      xmlSchemaFreeParserCtxt(parser);
    }
    // The earlier loader is put back before the result is examined, so a failed compilation does
    // not leave this one set for the rest of the process.
    xmlSetExternalEntityLoader(previous);
    if (compiled == nullptr) {
      throw std::runtime_error("the FA(3) schema does not compile: " +
                               (messages.empty() ? std::string("no message") : messages.front()));
    }
    return std::unique_ptr<xmlSchema, SchemaDeleter>(compiled);
  }();
  return schema.get();
}

}  // namespace

std::vector<std::string> SchemaErrors(std::string_view xml) {
  std::lock_guard<std::mutex> guard(schemaLock());
  xmlSchemaPtr schema = compiledSchema();
  std::vector<std::string> messages;

  xmlParserCtxtPtr parser = xmlNewParserCtxt();
  if (parser == nullptr) throw std::runtime_error("out of memory");
  // The document is read as it is: no network, no external entities, no DTD.
  xmlDocPtr doc = xmlCtxtReadMemory(parser, xml.data(), static_cast<int>(xml.size()), "invoice.xml", nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) {
    // The error belongs to the parser context, so its text is copied before the context is freed.
    collect(&messages, xmlCtxtGetLastError(parser));
    if (messages.empty()) messages.push_back("not well-formed XML");
    xmlFreeParserCtxt(parser);
    return messages;
  }
  // The tree does not need its parser any more, but it has to be freed separately on each way out
  // below.
  xmlFreeParserCtxt(parser);

  xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(schema);
  if (validator == nullptr) {
    xmlFreeDoc(doc);
    throw std::runtime_error("out of memory");
  }
  xmlSchemaSetValidStructuredErrors(validator, collect, &messages);
  int result = xmlSchemaValidateDoc(validator, doc);
  xmlSchemaFreeValidCtxt(validator);
  xmlFreeDoc(doc);
  // An empty list means a valid document, so a failure that reported nothing still needs a text.
  if (result != 0 && messages.empty()) messages.push_back("the document does not pass the FA(3) schema");
  return messages;
}

}  // namespace quorvex::ksef
