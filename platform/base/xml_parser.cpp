#include "platform/base/xml_parser.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>

namespace base {

struct XMLParserCallbacks {
  static XMLParser& parser(void* ctx) {
    return *static_cast<XMLParser*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
  }
  static void startElement(void* ctx, const xmlChar* name, const xmlChar** /*atts*/) {
    auto& p = parser(ctx);
    if (!p.aborted_) p.delegate_.didStartElement(reinterpret_cast<const char*>(name));
  }
  static void endElement(void* ctx, const xmlChar* name) {
    auto& p = parser(ctx);
    if (!p.aborted_) p.delegate_.didEndElement(reinterpret_cast<const char*>(name));
  }
  static void characters(void* ctx, const xmlChar* text, int length) {
    auto& p = parser(ctx);
    if (!p.aborted_ && length > 0) {
      p.delegate_.foundCharacters(
          std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
    }
  }
};

bool XMLParser::parse() {
  aborted_ = false;
  error_ = nullptr;
  if (document_.size() > kMaxDocumentBytes || document_.size() > static_cast<size_t>(INT_MAX)) {
    error_ = Error::make(kXMLParserErrorDomain, static_cast<long>(XMLParserError::TooLarge),
                         errorCodeText(XMLParserError::TooLarge));
    return false;
  }
  xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(document_.data(), static_cast<int>(document_.size()));
  if (!ctxt) {
    error_ = Error::make(kXMLParserErrorDomain, static_cast<long>(XMLParserError::NotWellFormed),
                         "The XML document cannot be read");
    return false;
  }
  xmlSAXHandler handler;
  xmlSAXVersion(&handler, 1);  // element names as written, no namespace processing
  handler.startElement = &XMLParserCallbacks::startElement;
  handler.endElement = &XMLParserCallbacks::endElement;
  handler.characters = &XMLParserCallbacks::characters;
  handler.cdataBlock = &XMLParserCallbacks::characters;
  handler.ignorableWhitespace = &XMLParserCallbacks::characters;
  handler.externalSubset = nullptr;
  handler.warning = nullptr;
  handler.error = nullptr;
  std::memcpy(ctxt->sax, &handler, sizeof handler);
  ctxt->_private = this;
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // External subsets and entities are neither loaded nor substituted.
  ctxt->loadsubset = 0;
  ctxt->replaceEntities = 0;
  context_ = ctxt;
  xmlParseDocument(ctxt);
  bool ok = ctxt->wellFormed && !aborted_;
  if (!ok && !aborted_) {
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    std::string message = e && e->message ? e->message : errorCodeText(XMLParserError::NotWellFormed);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    error_ = Error::make(kXMLParserErrorDomain, static_cast<long>(XMLParserError::NotWellFormed), message);
  }
  context_ = nullptr;
  if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  xmlFreeParserCtxt(ctxt);
  return ok;
}

void XMLParser::abortParsing() {
  aborted_ = true;
  if (context_) xmlStopParser(static_cast<xmlParserCtxtPtr>(context_));
}

}  // namespace base
