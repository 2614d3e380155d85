#pragma once
// base::XMLParser: an event parser for XML documents from outside (service replies), over libxml2.
//
// The document is read from memory in one parse() call on the caller's thread; the delegate hears
// each element start and end (names as written: no namespace processing, prefixes kept) and the
// text between them, possibly in several pieces. The parser reads no external entity or DTD and
// goes to no network; libxml2's own limits bound nesting depth and entity expansion, and documents
// over kMaxDocumentBytes are refused.
//
// A delegate may call abortParsing() from a callback: no further callback follows and parse()
// answers false without an error.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/error_list.h"

namespace base {

inline constexpr const char* kXMLParserErrorDomain = "XMLParserErrorDomain";
#define LW_XML_PARSER_ERRORS(X)                                                       \
  /* The document is not well-formed XML; the description holds libxml2's message. */ \
  X(NotWellFormed, 1, "The XML document is not well-formed")                          \
  /* The document is larger than XMLParser::kMaxDocumentBytes. */                     \
  X(TooLarge, 2, "The XML document is too large")
enum class XMLParserError : long { LW_XML_PARSER_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(XMLParserError, kXMLParserErrorCodes, LW_XML_PARSER_ERRORS)
LW_ERROR_DOMAIN(kXMLParserErrorCodes, kXMLParserErrorDomain)

// libxml2 compares each attribute of a start tag with every one before it, and the attributes a
// document's own declarations give an element with each of the element's: a document of many
// attributes on one element costs time in the square of its size. A reader of outside XML first asks
// this, in time linear in the document: the reason the document is refused, or none when each start
// tag carries at most kMaxXMLAttributes attributes and the document declares nothing of its own (no
// internal subset). The document is read as UTF-8 (a NUL byte refuses it): its reader must read it
// as that encoding whatever it declares. libxml2 also keeps every name of a document (of elements,
// attributes, processing instructions, references) in one table whose buckets stop growing, so a
// document of many different names costs time in their square too: more than kMaxXMLNames
// different names refuse it.
inline constexpr size_t kMaxXMLAttributes = 256;
inline constexpr size_t kMaxXMLNames = 4096;
std::optional<std::string> xmlShapeRefusal(std::string_view document);

class XMLParserDelegate {
 public:
  virtual ~XMLParserDelegate() = default;
  virtual void didStartElement(const std::string& /*name*/) {}
  virtual void didEndElement(const std::string& /*name*/) {}
  virtual void foundCharacters(std::string_view /*text*/) {}
};

class XMLParser {
 public:
  static constexpr size_t kMaxDocumentBytes = size_t{64} << 20;

  XMLParser(std::string_view document, XMLParserDelegate& delegate)
      : document_(document), delegate_(delegate) {}

  // Parses the whole document; true when it was read to its end without an error or an abort.
  bool parse();
  void abortParsing();
  bool aborted() const { return aborted_; }
  // The error of a parse that failed (none after an abort or a success).
  const ErrorPtr& parserError() const { return error_; }

 private:
  friend struct XMLParserCallbacks;
  std::string_view document_;
  XMLParserDelegate& delegate_;
  void* context_ = nullptr;  // xmlParserCtxtPtr while parsing
  bool aborted_ = false;
  ErrorPtr error_;
};

}  // namespace base
