#include "platform/base/xml_parser.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>
#include <unordered_set>

#include "platform/base/placement_hash.h"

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

std::optional<std::string> xmlShapeRefusal(std::string_view doc) {
  // A NUL is no character of XML read as UTF-8; bytes read in a wider encoding are not looked at.
  if (doc.find('\0') != std::string_view::npos) return "XML document: a NUL byte";
  const size_t n = doc.size();
  auto at = [&](size_t i, std::string_view s) { return doc.compare(i, s.size(), s) == 0; };
  // Past `from`, the end of the first `close`; n when the document ends first.
  auto after = [&](size_t from, std::string_view close) {
    const size_t found = doc.find(close, from);
    return found == std::string_view::npos ? n : found + close.size();
  };
  // The different names read: runs of name characters in tags outside quoted values, the targets of
  // processing instructions and the names of references, at most one past the bound. A prefixed
  // name counts once (the parser keeps its parts as well: at most twice as many).
  std::unordered_set<std::string_view, base::PlacementHash> names;
  auto isNameByte = [](char c) {
    return std::string_view(" \t\r\n/>=\"'<&;?![]").find(c) == std::string_view::npos;
  };
  auto nameAt = [&](size_t from) {
    size_t to = from;
    while (to < n && isNameByte(doc[to])) ++to;
    if (to > from && names.size() <= kMaxXMLNames) names.insert(doc.substr(from, to - from));
    return to;
  };
  // The names of the references from `from` to `to`.
  auto references = [&](size_t from, size_t to) {
    const std::string_view part = doc.substr(0, to);
    for (size_t amp = part.find('&', from); amp != std::string_view::npos; amp = part.find('&', amp + 1))
      if (amp + 1 < to && doc[amp + 1] != '#') nameAt(amp + 1);
  };
  const auto tooManyNames = "XML document: too many different names";
  size_t i = 0;
  while (i < n) {
    if (names.size() > kMaxXMLNames) return tooManyNames;
    const size_t open = doc.find('<', i);
    references(i, std::min(open, n));
    if (open == std::string_view::npos) break;
    if (at(open, "<!--")) {
      i = after(open + 4, "-->");
    } else if (at(open, "<![CDATA[")) {
      i = after(open + 9, "]]>");
    } else if (at(open, "<?")) {
      nameAt(open + 2);
      i = after(open + 2, "?>");
    } else {
      // A tag or a declaration, to its '>' outside quoted values.
      const bool declaration = at(open, "<!");
      size_t quoted = 0;
      char quote = 0;
      size_t j = open + 1;
      size_t value = 0;
      for (; j < n; ++j) {
        const char c = doc[j];
        if (quote) {
          if (c == quote) {
            quote = 0;
            references(value, j);
          }
        } else if (isNameByte(c)) {
          j = nameAt(j) - 1;
        } else if (c == '"' || c == '\'') {
          value = j + 1;
          quote = c;
          if (!declaration && ++quoted > kMaxXMLAttributes)
            return "XML document: an element with too many attributes";
        } else if (c == '[' && declaration) {
          return "XML document: declarations of its own are not read";
        } else if (c == '>' || c == '<') {
          break;
        }
      }
      i = j < n && doc[j] == '>' ? j + 1 : j;
    }
  }
  if (names.size() > kMaxXMLNames) return tooManyNames;
  return std::nullopt;
}

bool XMLParser::parse() {
  aborted_ = false;
  error_ = nullptr;
  if (document_.size() > kMaxDocumentBytes || document_.size() > static_cast<size_t>(INT_MAX)) {
    error_ = Error::make(kXMLParserErrorDomain, static_cast<long>(XMLParserError::TooLarge),
                         errorCodeText(XMLParserError::TooLarge));
    return false;
  }
  if (auto refusal = xmlShapeRefusal(document_)) {
    error_ = Error::make(kXMLParserErrorDomain, static_cast<long>(XMLParserError::NotWellFormed), *refusal);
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
  // Read as UTF-8 whatever the document declares, as xmlShapeRefusal looked at it.
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC);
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
