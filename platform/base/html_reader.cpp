#include "platform/base/html_reader.h"

#include <libxml/HTMLparser.h>
#include <libxml/chvalid.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/placement_hash.h"
#include "platform/base/strings.h"

namespace base {

namespace {

// ---- The scan --------------------------------------------------------------------------------
//
// It follows libxml2's HTML tokeniser step by step (htmlParseDocument and htmlParseContentInternal
// with the functions they call). Where the next token depends on the element tree (whether an end
// tag inside script text closes the script, which it does when that element is open above it), the
// scan follows both readings, unless no element of that name can be open (no start tag of it was
// read, and the parser does not open it by itself); readings that meet at the same place and state
// go on as one. A page that keeps too many readings apart, or costs too much reading, is refused.
//
// The parser keeps every name it reads (of tags, attributes, references, processing instructions,
// doctypes) in one dictionary for the whole page, whose hash table stops growing at a few thousand
// buckets: a page of many different names costs time quadratic in their number. The scan keeps the
// set of different names it reads and refuses a page with more than kMaxHTMLNames.

// Where the tokeniser stands between two tokens.
enum class Mode : uint8_t {
  Prologue,         // before the first content: blanks, comments, processing instructions, a doctype
  PrologueDoctype,  // after the prologue's doctype: blanks, comments, processing instructions
  Script,           // inside a script element: its text is read raw
  Style,            // inside a style element: its text is read raw
  Content,          // between tokens of content
  AfterDoctype,     // right after a doctype met in content: no end tag or doctype is looked for
};
// A step that does not move (the prologue ends, a raw element is closed by a start tag) always goes
// to a later mode, so each place and mode is read once.
static_assert(Mode::Content > Mode::Prologue && Mode::Content > Mode::PrologueDoctype &&
              Mode::Content > Mode::Script && Mode::Content > Mode::Style);

constexpr size_t kNameLimit = 100;  // the parser's buffer for a tag or attribute name
// Readings followed side by side at most, and bytes read per byte of the page at most.
constexpr size_t kMaxReadings = 64;
constexpr size_t kWorkPerByte = 16;

bool isBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool isHex(unsigned char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

struct State {
  size_t at;
  Mode mode;
  auto operator<=>(const State&) const = default;
};

class Scan {
 public:
  Scan(std::string_view page, bool recover, size_t stopAbove)
      : d_(page), n_(page.size()), recover_(recover), stopAbove_(stopAbove) {}

  std::optional<size_t> run() {
    std::set<State> live{{0, Mode::Prologue}};
    const size_t budget = n_ * kWorkPerByte + 4096;
    while (!live.empty() && most_ <= stopAbove_) {
      if (live.size() > kMaxReadings || names_.size() > kMaxHTMLNames) return std::nullopt;
      const State s = *live.begin();
      live.erase(live.begin());
      next_.clear();
      step(s);
      work_ += std::max<size_t>(1, reach_ > s.at ? reach_ - s.at : 0);
      if (work_ > budget) return std::nullopt;
      for (const State& t : next_) live.insert(t);
    }
    return most_;
  }

 private:
  // The byte at `i`; past the end the parser reads a NUL.
  unsigned char at(size_t i) {
    if (i > reach_) reach_ = std::min(i, n_);
    return i < n_ ? static_cast<unsigned char>(d_[i]) : 0;
  }
  bool startsWith(size_t i, std::string_view s) { return i <= n_ && d_.substr(i).starts_with(s); }
  bool startsWithUpper(size_t i, std::string_view s) {
    for (size_t k = 0; k < s.size(); ++k)
      if (asciiUpper(static_cast<char>(at(i + k))) != s[k]) return false;
    return true;
  }
  size_t skipBlanks(size_t i) {
    while (isBlank(at(i))) ++i;
    return i;
  }
  void go(size_t i, Mode m) { next_.push_back({i, m}); }

  // A name the parser puts in its dictionary: `name` as the parser spells it (a tag or attribute
  // name in lower case, another as written).
  void noteName(std::string_view name) {
    if (names_.size() > kMaxHTMLNames || names_.contains(name)) return;
    if (name.data() < d_.data() || name.data() >= d_.data() + n_) name = lowered_.emplace_back(name);
    names_.insert(name);
  }
  // A tag or attribute name from `from` to `to`, as the parser keeps it.
  std::string htmlName(size_t from, size_t to) {
    std::string name = lowerName(from, to);
    noteName(name);
    return name;
  }

  // The character at `i` as the parser's character reader gives it: 0 at the end, a blank for a
  // NUL byte, else the code point of the UTF-8 sequence (a byte that starts none reads alone).
  int charAt(size_t i, size_t* len) {
    *len = 1;
    if (i >= n_) return 0;
    const unsigned char c = at(i);
    if (c == 0) return ' ';
    if (c < 0x80) return c;
    const size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra == 0) return c;
    int cp = c & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char b = at(i + k);
      if (i + k >= n_ || (b & 0xC0) != 0x80) return c;
      cp = (cp << 6) | (b & 0x3F);
    }
    *len = extra + 1;
    return cp;
  }

  // htmlParseHTMLName: a tag or attribute name, at most kNameLimit bytes; `i` when there is none.
  // The look-ahead form the content loop uses takes no '.' and none to start.
  size_t htmlNameEnd(size_t i, bool lookAhead = false) {
    const unsigned char c = at(i);
    if (!isLetter(c) && c != '_' && c != ':' && (lookAhead || c != '.')) return i;
    size_t j = i;
    while (j - i < kNameLimit) {
      const unsigned char b = at(j);
      if (!(isLetter(b) || isDigit(b) || b == ':' || b == '-' || b == '_' || (!lookAhead && b == '.'))) break;
      ++j;
    }
    return j;
  }
  std::string lowerName(size_t from, size_t to) { return asciiLower(d_.substr(from, to - from)); }

  // htmlParseName: a name of XML's letters (targets of processing instructions, doctype names,
  // entity references); none when there is none (nothing read then).
  std::optional<size_t> xmlNameEnd(size_t i) {
    auto asciiStart = [](unsigned char c) { return isLetter(c) || c == '_' || c == ':'; };
    if (asciiStart(at(i))) {
      size_t j = i + 1;
      while (asciiStart(at(j)) || isDigit(at(j)) || at(j) == '-' || at(j) == '.') ++j;
      if (j >= n_) return std::nullopt;
      if (at(j) > 0 && at(j) < 0x80) return j;
    }
    size_t len;
    int c = charAt(i, &len);
    if (c == ' ' || c == '>' || c == '/' || (!xmlIsLetter(c) && c != '_' && c != ':')) return std::nullopt;
    size_t j = i;
    while (c != ' ' && c != '>' && c != '/' &&
           (xmlIsLetter(c) || xmlIsDigit(static_cast<unsigned int>(c)) || c == '.' || c == '-' || c == '_' ||
            c == ':' || xmlIsCombining(static_cast<unsigned int>(c)) ||
            xmlIsExtender(static_cast<unsigned int>(c)))) {
      j += len;
      c = charAt(j, &len);
    }
    return j;
  }

  // htmlParseEndTag from its "</": where it ends and its name (empty when none, "</" alone read).
  std::pair<size_t, std::string> endTag(size_t i) {
    const size_t from = i + 2;
    const size_t to = htmlNameEnd(from);
    if (to == from) return {from, {}};
    std::string name = htmlName(from, to);
    size_t j = skipBlanks(to);
    while (at(j) != 0 && at(j) != '>') ++j;
    if (at(j) == '>') ++j;
    return {j, std::move(name)};
  }

  // A quoted literal of a doctype, from its quote; nothing read without one.
  size_t literal(size_t i) {
    const unsigned char q = at(i);
    if (q != '"' && q != '\'') return i;
    size_t j = i + 1;
    while (at(j) != 0 && at(j) != q) ++j;
    return at(j) == q ? j + 1 : j;
  }

  // htmlParseDocTypeDecl from "<!DOCTYPE".
  size_t doctype(size_t i) {
    size_t j = skipBlanks(i + 9);
    if (auto name = xmlNameEnd(j)) {
      noteName(d_.substr(j, *name - j));
      j = *name;
    }
    j = skipBlanks(j);
    if (startsWithUpper(j, "SYSTEM")) {
      j = literal(skipBlanks(j + 6));
    } else if (startsWithUpper(j, "PUBLIC")) {
      j = skipBlanks(literal(skipBlanks(j + 6)));
      if (at(j) == '"' || at(j) == '\'') j = literal(j);
    }
    j = skipBlanks(j);
    while (at(j) != 0 && at(j) != '>') ++j;
    return at(j) == '>' ? j + 1 : j;
  }

  // htmlParseComment from "<!--": it ends at "-->" or "--!>" past its first two characters.
  size_t comment(size_t i) {
    const size_t s = i + 4;
    for (size_t p = s + 2; p < n_; ++p) {
      if (at(p - 2) != '-' || at(p - 1) != '-') continue;
      if (at(p) == '>') return p + 1;
      if (at(p) == '!' && at(p + 1) == '>') return p + 2;
    }
    reach_ = n_;
    return n_;
  }

  // htmlParsePI from "<?": without a target only "<?" is read, else it ends at the first '>'.
  size_t processingInstruction(size_t i) {
    auto target = xmlNameEnd(i + 2);
    if (!target) return i + 2;
    noteName(d_.substr(i + 2, *target - i - 2));
    for (size_t j = *target; j < n_; ++j)
      if (at(j) == '>') return j + 1;
    reach_ = n_;
    return n_;
  }

  // htmlParseReference from '&'.
  size_t reference(size_t i) {
    if (at(i + 1) == '#') {
      size_t j = i + 2;
      if (at(j) == 'x' || at(j) == 'X') {
        for (++j; isHex(at(j));) ++j;
      } else {
        while (isDigit(at(j))) ++j;
      }
      return at(j) == ';' ? j + 1 : j;
    }
    auto end = xmlNameEnd(i + 1);
    if (!end) return i + 1;
    noteName(d_.substr(i + 1, *end - i - 1));
    if (at(*end) == ';') {
      const std::string name(d_.substr(i + 1, *end - i - 1));
      if (htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()))) return *end + 1;
    }
    return *end;
  }

  // The names of the references in an attribute's value, from `i` to `end`.
  void valueReferences(size_t i, size_t end) {
    for (; i < end; ++i)
      if (at(i) == '&' && at(i + 1) != '#')
        if (auto name = xmlNameEnd(i + 1)) noteName(d_.substr(i + 1, std::min(*name, end) - i - 1));
  }

  // htmlParseStartTag and the end of htmlParseElementInternal, from '<' and a letter. The parser
  // compares each attribute with the different ones read before it on the tag, dropping a repeated
  // one: the count is of different names.
  void startTag(size_t i) {
    const size_t nameEnd = htmlNameEnd(i + 1);
    const std::string name = htmlName(i + 1, nameEnd);
    size_t j = skipBlanks(nameEnd);
    std::unordered_set<std::string, PlacementHash> attributes;
    while (at(j) != 0 && at(j) != '>' && !(at(j) == '/' && at(j + 1) == '>')) {
      const size_t attribute = htmlNameEnd(j);
      if (attribute > j) {
        attributes.insert(htmlName(j, attribute));
        most_ = std::max(most_, attributes.size());
        if (most_ > stopAbove_) return;
        j = skipBlanks(attribute);
        if (at(j) == '=') {
          j = skipBlanks(j + 1);
          const unsigned char q = at(j);
          const size_t value = j;
          if (q == '"' || q == '\'') {
            for (++j; at(j) != 0 && at(j) != q;) ++j;
            valueReferences(value + 1, j);
            if (at(j) == q) ++j;
          } else {
            while (at(j) != 0 && at(j) != '>' && !isBlank(at(j))) ++j;
            valueReferences(value, j);
          }
        }
      } else {
        while (at(j) != 0 && !isBlank(at(j)) && at(j) != '>' && !(at(j) == '/' && at(j + 1) == '>')) ++j;
      }
      j = skipBlanks(j);
    }
    if (at(j) == '/' && at(j + 1) == '>') return go(j + 2, Mode::Content);
    if (at(j) != '>') return go(j, Mode::Content);  // unfinished: the element is dropped
    opened_.insert(name);
    if (name == "script") return go(j + 1, Mode::Script);
    if (name == "style") return go(j + 1, Mode::Style);
    go(j + 1, Mode::Content);
  }

  void step(const State& s) {
    reach_ = s.at;
    switch (s.mode) {
      case Mode::Prologue:
      case Mode::PrologueDoctype:
        return prologue(s);
      case Mode::Script:
      case Mode::Style:
        return raw(s);
      case Mode::Content:
      case Mode::AfterDoctype:
        return content(s);
    }
  }

  void prologue(const State& s) {
    const size_t i = skipBlanks(s.at);
    if (startsWith(i, "<!--")) return go(comment(i), s.mode);
    if (startsWith(i, "<?")) return go(processingInstruction(i), s.mode);
    if (s.mode == Mode::Prologue && startsWith(i, "<!") && startsWithUpper(i + 2, "DOCTYPE"))
      return go(skipBlanks(doctype(i)), Mode::PrologueDoctype);
    go(i, Mode::Content);
  }

  // Inside a script or style element. An end tag of another element closes it when that element
  // is open above it, which only the tree knows: both readings are followed.
  void raw(const State& s) {
    const size_t i = s.at;
    const std::string_view element = s.mode == Mode::Script ? "script" : "style";
    if (at(i) == '<' && at(i + 1) == '/') {
      auto [j, name] = endTag(i);
      if (name == element) return go(j, Mode::Content);
      go(j, s.mode);
      if (opened_.contains(name)) go(j, Mode::Content);
      return;
    }
    if (at(i) == '<' && (isLetter(at(i + 1)) || at(i + 1) == '_' || at(i + 1) == ':')) {
      const std::string name = htmlName(i + 1, htmlNameEnd(i + 1, true));
      // The start tags that close these elements.
      if (s.mode == Mode::Script ? name == "noscript" : (name == "body" || name == "frameset"))
        return go(i, Mode::Content);
    }
    if (at(i) == 0) return;  // a NUL between tokens ends the document
    for (size_t p = i; p + 1 < n_; ++p) {
      if (at(p) != '<' || at(p + 1) != '/') continue;
      if (recover_ ? startsWithLower(p + 2, element) : isLetter(at(p + 2))) return go(p, s.mode);
    }
    reach_ = n_;
  }
  bool startsWithLower(size_t i, std::string_view lower) {
    for (size_t k = 0; k < lower.size(); ++k)
      if (i + k >= n_ || asciiLower(static_cast<char>(at(i + k))) != lower[k]) return false;
    return true;
  }

  void content(const State& s) {
    const size_t i = s.at;
    const unsigned char c = at(i);
    if (s.mode == Mode::Content) {
      if (c == '<' && at(i + 1) == '/') return go(endTag(i).first, Mode::Content);
      if (c == '<' && at(i + 1) == '!' && startsWithUpper(i + 2, "DOCTYPE"))
        return go(doctype(i), Mode::AfterDoctype);
    }
    if (startsWith(i, "<!--")) return go(comment(i), Mode::Content);
    if (c == '<' && at(i + 1) == '?') return go(processingInstruction(i), Mode::Content);
    // The parser looks at the name of a start tag before it reads the tag (the same name unless it
    // holds a '.').
    if (c == '<' && (isLetter(at(i + 1)) || at(i + 1) == '_' || at(i + 1) == ':')) {
      const size_t lookAhead = htmlNameEnd(i + 1, true);
      if (!isLetter(at(i + 1)) || lookAhead != htmlNameEnd(i + 1)) htmlName(i + 1, lookAhead);
    }
    if (c == '<' && isLetter(at(i + 1))) return startTag(i);
    if (c == '<') return go(i + 1, Mode::Content);
    if (c == '&') return go(reference(i), Mode::Content);
    if (c == 0) return;  // the end, or a NUL between tokens: the document ends
    // Text, over NUL bytes too, to the next '<' or '&'.
    for (size_t p = i + 1; p < n_; ++p)
      if (at(p) == '<' || at(p) == '&') return go(p, Mode::Content);
    reach_ = n_;
  }

  std::string_view d_;
  size_t n_;
  bool recover_;
  size_t stopAbove_;
  size_t most_ = 0;
  size_t work_ = 0;
  size_t reach_ = 0;
  std::vector<State> next_;
  // Names of elements any reading may have open: those of start tags read, and those the parser
  // opens by itself.
  std::set<std::string, std::less<>> opened_{"html", "head", "body", "p"};
  // The different names read, and the lower-case spellings of those that are not in the page as
  // read; at most kMaxHTMLNames + 1 of each.
  std::unordered_set<std::string_view, PlacementHash> names_;
  std::deque<std::string> lowered_;
};

// ---- Decoding --------------------------------------------------------------------------------

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// `bytes` from `from` to UTF-8, a byte that is no character of `from` as the converter's substitute
// (U+FFFD; U+001A in some single-byte encodings); none when the encoding is unknown.
std::optional<std::string> toUTF8(std::string_view bytes, const char* from) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> source(ucnv_open(from, &status));
  std::unique_ptr<UConverter, ConverterCloser> target(ucnv_open("UTF-8", &status));
  if (U_FAILURE(status)) return std::nullopt;
  // In pieces, so the text takes what it needs (grown geometrically), not what the widest case would.
  std::string out;
  char piece[1 << 14];
  const char* inPtr = bytes.data();
  const char* const inEnd = bytes.data() + bytes.size();
  UChar pivot[1024];
  UChar* pivotSource = pivot;
  UChar* pivotTarget = pivot;
  bool reset = true;
  do {
    char* outPtr = piece;
    status = U_ZERO_ERROR;
    ucnv_convertEx(target.get(), source.get(), &outPtr, piece + sizeof piece, &inPtr, inEnd, pivot,
                   &pivotSource, &pivotTarget, pivot + 1024, reset, true, &status);
    reset = false;
    out.append(piece, static_cast<size_t>(outPtr - piece));
  } while (status == U_BUFFER_OVERFLOW_ERROR);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

constexpr std::string_view kUTF8ByteOrderMark = "\xEF\xBB\xBF";

// Whether `name` is an encoding of two or more bytes a character (UTF-16, UTF-32 and their kin), in
// which no ASCII text is written.
bool isWideEncoding(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(name.c_str(), &status));
  return U_SUCCESS(status) && ucnv_getMinCharSize(converter.get()) > 1;
}

// Whether a page may be decoded from `name`: an encoding of two or more bytes a character (its
// byte-order mark or its caller names it), or one that reads every ASCII byte as itself. Those that
// spell characters in ASCII letters (UTF-7 and its kin: text a site escaped would read as markup),
// shift at a byte a site does not escape (ISO-2022-KR and -CN) or do not keep ASCII (EBCDIC) are
// refused, as browsers refuse them.
bool decodesPages(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return false;
  if (ucnv_getMinCharSize(converter.get()) > 1) return true;
  switch (ucnv_getType(converter.get())) {
    case UCNV_UTF7:
    case UCNV_IMAP_MAILBOX:
    case UCNV_SCSU:
    case UCNV_BOCU1:
    case UCNV_HZ:
      return false;
    case UCNV_ISO_2022:
      // Only the Japanese one: the Korean and Chinese ones shift into two-byte text at a byte a site
      // does not escape, which browsers refuse for that.
      if (!std::string_view(ucnv_getName(converter.get(), &status)).starts_with("ISO_2022,locale=ja"))
        return false;
      break;
    default:
      break;
  }
  if (ucnv_getType(converter.get()) >= UCNV_LMBCS_1 && ucnv_getType(converter.get()) <= UCNV_LMBCS_LAST)
    return false;
  // Every printable ASCII byte but the backslash and the tilde, which Japanese encodings may read as
  // the yen sign and the overline.
  std::string ascii = "\t\n\r";
  for (char c = 0x20; c < 0x7F; ++c)
    if (c != '\\' && c != '~') ascii += c;
  UChar decoded[128];
  const int32_t length =
      ucnv_toUChars(converter.get(), decoded, 128, ascii.data(), static_cast<int32_t>(ascii.size()), &status);
  if (U_FAILURE(status) || length != static_cast<int32_t>(ascii.size())) return false;
  for (size_t i = 0; i < ascii.size(); ++i)
    if (decoded[i] != static_cast<unsigned char>(ascii[i])) return false;
  return true;
}

// The encoding to decode a label with where ICU knows it under another name, or by another table,
// than browsers do; the label itself otherwise.
const char* decoderFor(const std::string& label) {
  static constexpr std::pair<std::string_view, const char*> kAliases[] = {
      {"cp949", "windows-949-2000"},
      {"uhc", "windows-949-2000"},
      {"cn-big5", "Big5"},
  };
  for (const auto& [alias, decoder] : kAliases)
    if (equalsIgnoringASCIICase(label, alias)) return decoder;
  return label.c_str();
}

// The encoding a byte-order mark names; null without one.
const char* byteOrderMarkEncoding(std::string_view bytes) {
  if (bytes.starts_with(kUTF8ByteOrderMark)) return "UTF-8";
  if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return "UTF-32LE";
  if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return "UTF-32BE";
  if (bytes.starts_with("\xFF\xFE")) return "UTF-16LE";
  if (bytes.starts_with("\xFE\xFF")) return "UTF-16BE";
  return nullptr;
}

}  // namespace

std::optional<std::string> htmlMetaCharset(std::string_view bytes) {
  const std::string head = asciiLower(bytes.substr(0, 1024));
  for (size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
    const size_t end = std::min(head.find('>', at), head.size());
    size_t name = head.find("charset", at);
    if (name == std::string::npos || name >= end) continue;
    size_t i = name + 7;
    while (i < end && (head[i] == ' ' || head[i] == '\t' || head[i] == '\n' || head[i] == '\r')) ++i;
    if (i >= end || head[i] != '=') continue;
    ++i;
    while (i < end && (head[i] == ' ' || head[i] == '"' || head[i] == '\'')) ++i;
    size_t stop = i;
    while (stop < end && std::string_view(" \t\r\n\"';/>").find(head[stop]) == std::string_view::npos) ++stop;
    if (stop == i) continue;
    std::string label = head.substr(i, stop - i);
    // A page of bytes that names UTF-16 or UTF-32 in its own text is not in it (the name could not
    // be read otherwise): browsers read it as UTF-8.
    return isWideEncoding(decoderFor(label)) ? "utf-8" : label;
  }
  return std::nullopt;
}

std::string decodeHTMLPage(std::string_view bytes, const char* encoding, std::string* used,
                           const char* lastResort) {
  std::string name;
  std::optional<std::string> text;
  // Each rule in turn; one naming an encoding nobody knows gives way to the next.
  auto tryEncoding = [&](std::string label) {
    if (text || label.empty()) return;
    // libxml2's "UTF-16" is little-endian where no byte-order mark says otherwise; ICU's is
    // big-endian.
    const char* source = decoderFor(label);
    if (equalsIgnoringASCIICase(label, "UTF-16") && !byteOrderMarkEncoding(bytes)) source = "UTF-16LE";
    if (!decodesPages(source)) return;
    text = toUTF8(bytes, source);
    if (text) name = std::move(label);
  };
  if (encoding) tryEncoding(encoding);
  if (const char* marked = byteOrderMarkEncoding(bytes)) tryEncoding(marked);
  if (auto declared = htmlMetaCharset(bytes)) tryEncoding(*declared);
  // A page whose <meta> comes later than a browser looks (libxml2 reads one anywhere) and whose text
  // is UTF-8 is UTF-8.
  if (isValidUTF8(bytes)) tryEncoding("UTF-8");
  if (lastResort) tryEncoding(lastResort);
  tryEncoding("ISO-8859-1");
  if (!text) text.emplace();
  if (text->starts_with(kUTF8ByteOrderMark)) text->erase(0, kUTF8ByteOrderMark.size());
  if (used) *used = name;
  return std::move(*text);
}

std::optional<size_t> htmlMostAttributes(std::string_view page, bool recover, size_t stopAbove) {
  return Scan(page, recover, stopAbove).run();
}

_xmlDoc* readHTMLDocument(std::string_view bytes, const char* encoding, int options, const char* url,
                          size_t maxAttributes, const char* lastResort) {
  std::string used;
  std::string page = decodeHTMLPage(bytes, encoding, &used, lastResort);
  page.insert(0, kUTF8ByteOrderMark);
  if (page.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  const std::string_view text = std::string_view(page).substr(kUTF8ByteOrderMark.size());
  auto most = htmlMostAttributes(text, (options & HTML_PARSE_RECOVER) != 0, maxAttributes);
  if (!most || *most > maxAttributes) return nullptr;
  // The byte-order mark makes the parser read UTF-8 from its first byte, whatever those bytes would
  // suggest, and HTML_PARSE_IGNORE_ENC keeps it there whatever the page names.
  xmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), url, nullptr,
                                 options | HTML_PARSE_IGNORE_ENC);
  if (doc) {
    // A page read from UTF-16 or UTF-32 is kept as UTF-8: libxml2 writes those without the
    // byte-order mark that alone makes such a page readable again.
    if (isWideEncoding(decoderFor(used))) used = "UTF-8";
    xmlFree(const_cast<xmlChar*>(doc->encoding));
    doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(used.c_str()));
  }
  return doc;
}

}  // namespace base
