#pragma once
// The one road from a web page's bytes to libxml2's HTML parser, for every reader of pages (the web
// view's document, the web page archiver).
//
// libxml2 checks each attribute of a start tag against every earlier one of the same tag, so one
// tag with many attributes costs time quadratic in its size. Before the parser sees a page, the page
// is decoded to UTF-8 and read by a scan that splits it as the parser's own tokeniser does (start
// tags, end tags, comments, processing instructions, doctype, script and style text, references,
// NUL bytes), in time linear in its bytes; a page where one tag carries more than a limit of
// attributes is refused. The parser then reads exactly the UTF-8 the scan read: a character set
// named inside the page (a <meta>, an XML declaration) cannot make it decode other bytes.
//
// Any thread; libxml2's own rules for threads apply to the document returned.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct _xmlDoc;

namespace base {

// More attributes than this on one tag refuses a page; pages written by hand or by tools stay far
// below it.
inline constexpr size_t kMaxHTMLAttributes = 256;

// More different names than this (of tags, attributes, references, ...) over the whole page refuses
// it: libxml2 keeps them in one table whose buckets stop growing at about 4600, past which each new
// name costs time in the number before it. Real pages use a few hundred.
inline constexpr size_t kMaxHTMLNames = 4096;

// The encoding a page declares in a <meta> of its first kilobyte ("<meta charset=...>" or the
// "charset=" of a "<meta http-equiv=Content-Type content=...>"), lower case, as written; none
// without one. A page of bytes naming UTF-16 or UTF-32 there is not in it: "utf-8" then, as
// browsers read it.
std::optional<std::string> htmlMetaCharset(std::string_view bytes);

// A page's bytes as UTF-8 text: decoded from `encoding` (an encoding name) when given, otherwise
// from what the page itself declares (a byte-order mark, then a <meta>), otherwise as UTF-8 when it
// is valid UTF-8, otherwise from Latin-1, as libxml2 reads a page that names nothing; libxml2's own
// names mean what they mean to libxml2 ("UTF-16" without a byte-order mark is little-endian). A name
// nobody knows gives way to the next rule. `lastResort`, when given, takes Latin-1's place. A byte
// that is no character of the encoding becomes a replacement character. `used` receives the name of
// the encoding the page was read in.
std::string decodeHTMLPage(std::string_view bytes, const char* encoding, std::string* used = nullptr,
                           const char* lastResort = nullptr);

// The most different attributes libxml2's HTML parser reads on any one start tag of `page` (UTF-8,
// read with `recover` as HTML_PARSE_RECOVER), or more: counting stops once past `stopAbove`. None
// when the page cannot be read in time linear in its bytes (its script text admits too many
// readings, or it holds more than kMaxHTMLNames different names).
std::optional<size_t> htmlMostAttributes(std::string_view page, bool recover, size_t stopAbove);

// Parses a page: decoded as decodeHTMLPage does, refused (null) when a tag carries more than
// `maxAttributes` different attributes or htmlMostAttributes gives none, else read by libxml2 with `options`
// (HTMLparser.h; the encoding named inside the page is ignored) against `url`. The document keeps
// the encoding the page was read in, so a page saved from it is written in that encoding again;
// UTF-8 for a page read from UTF-16 or UTF-32 (written without a byte-order mark, it would read
// back as nothing).
// Null too when libxml2 cannot read it. The caller frees the document (xmlFreeDoc).
_xmlDoc* readHTMLDocument(std::string_view bytes, const char* encoding, int options,
                          const char* url = nullptr, size_t maxAttributes = kMaxHTMLAttributes,
                          const char* lastResort = nullptr);

}  // namespace base
