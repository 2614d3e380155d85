// The XML property-list form. Reading goes through libxml2 with network access and external
// entities off; only the predefined entities and character references are expanded, so a document
// cannot pull in files or grow by entity expansion.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/base/ascii.h"
#include "platform/base/base64.h"
#include "platform/base/collections.h"
#include "platform/base/number_text.h"
#include "platform/base/plist.h"
#include "platform/base/plist_internal.h"
#include "platform/base/read_budget.h"
#include "platform/base/strings.h"
#include "platform/base/text_encoding.h"
#include "platform/base/xml_parser.h"

namespace base::plist {

namespace {

using namespace plist_detail;

bool named(const xmlNode* n, const char* name) {
  return n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

bool blank(const xmlChar* s) {
  if (!s) return true;
  for (; *s; ++s) {
    if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
  }
  return true;
}

// What the document's tree costs for one of its nodes, besides its text, counted in the read's budget
// with what the reader builds: the tree is the read's as much as the values are.
constexpr size_t kNodeBytes = sizeof(xmlNode) + 16;
// A collection's own object, besides its values or pairs.
constexpr size_t kCollectionBytes = 96;

class XMLReader {
 public:
  explicit XMLReader(ReadBudget& budget) : budget_(budget) {}

  Value element(const xmlNode* n, int depth) {
    if (depth > kMaxDepth) return fail("XML property list nested too deeply");
    if (!budget_.build(kNodeBytes)) return overBudget();
    if (named(n, "dict")) return dict(n, depth);
    if (named(n, "array")) return array(n, depth);
    if (named(n, "true") || named(n, "false")) {
      std::string t;
      if (!text(n, t) || !t.empty()) return fail("XML property list: <true/> and <false/> take no content");
      return Value(named(n, "true"));
    }
    std::string t;
    if (!text(n, t)) return Value();
    if (named(n, "string") || named(n, "key")) return Value(t);
    if (named(n, "integer")) return integer(t);
    if (named(n, "real")) return real(t);
    if (named(n, "date")) {
      auto d = parseISODate(t);
      if (!d) return fail("XML property list: bad date \"" + t.substr(0, 64) + "\"");
      return Value::date(*d);
    }
    if (named(n, "data")) {
      auto d = base64Decode(t, Base64Decoding::SkipWhiteSpace);
      if (!d) return fail("XML property list: bad base64 data");
      return Value(Data(std::move(*d)));
    }
    return fail("XML property list: unknown element <" + std::string(reinterpret_cast<const char*>(n->name)) +
                ">");
  }

  std::string error;

 private:
  Value fail(std::string why) {
    if (error.empty()) error = std::move(why);
    return Value();
  }
  Value overBudget() { return fail("XML property list: it builds more than a list of its size may"); }

  // The element's text: text and CDATA children joined; comments and processing instructions skipped.
  bool text(const xmlNode* n, std::string& out) {
    for (const xmlNode* c = n->children; c; c = c->next) {
      if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
        if (!c->content) continue;
        // The node and its text in the tree, and the text again in the value.
        const size_t length = std::strlen(reinterpret_cast<const char*>(c->content));
        if (!budget_.build(kNodeBytes + 2 * length)) {
          overBudget();
          return false;
        }
        out += reinterpret_cast<const char*>(c->content);
      } else if (c->type == XML_ENTITY_REF_NODE) {
        fail("XML property list: entity references are not allowed");
        return false;
      } else if (c->type != XML_COMMENT_NODE && c->type != XML_PI_NODE) {
        fail("XML property list: unexpected element inside <" +
             std::string(reinterpret_cast<const char*>(n->name)) + ">");
        return false;
      }
    }
    return true;
  }

  // The element children, rejecting stray text.
  bool children(const xmlNode* n, std::vector<const xmlNode*>& out) {
    for (const xmlNode* c = n->children; c; c = c->next) {
      if (c->type == XML_ELEMENT_NODE) {
        out.push_back(c);
      } else if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && blank(c->content)) {
        continue;
      } else if (c->type != XML_COMMENT_NODE && c->type != XML_PI_NODE) {
        fail("XML property list: unexpected text in a collection");
        return false;
      }
    }
    return true;
  }

  Value array(const xmlNode* n, int depth) {
    std::vector<const xmlNode*> kids;
    if (!children(n, kids)) return Value();
    if (!budget_.build(kCollectionBytes) || !budget_.buildValues(kids.size())) return overBudget();
    std::vector<Value> items;
    items.reserve(kids.size());
    for (const xmlNode* c : kids) {
      Value v = element(c, depth + 1);
      if (v.isNil()) return v;
      items.push_back(std::move(v));
    }
    return Array::create(std::move(items), false);
  }

  Value dict(const xmlNode* n, int depth) {
    std::vector<const xmlNode*> kids;
    if (!children(n, kids)) return Value();
    if (kids.size() % 2) return fail("XML property list: <dict> with a key and no value");
    if (!budget_.build(kCollectionBytes) || !budget_.buildTable(kids.size() / 2)) return overBudget();
    std::vector<std::pair<Value, Value>> pairs;
    pairs.reserve(kids.size() / 2);
    for (size_t i = 0; i < kids.size(); i += 2) {
      std::string key;
      if (!named(kids[i], "key")) return fail("XML property list: <dict> entry without <key>");
      if (!text(kids[i], key)) return Value();
      Value v = element(kids[i + 1], depth + 1);
      if (v.isNil()) return v;
      pairs.emplace_back(Value(key), std::move(v));
    }
    return Dictionary::create(std::move(pairs), false);
  }

  Value integer(const std::string& t) {
    std::string_view s = t;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
      s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
      s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
      negative = s[0] == '-';
      s.remove_prefix(1);
    }
    unsigned base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      base = 16;
      s.remove_prefix(2);
    }
    if (s.empty()) return fail("XML property list: empty <integer>");
    uint64_t v = 0;
    for (char c : s) {
      unsigned d;
      if (c >= '0' && c <= '9') {
        d = static_cast<unsigned>(c - '0');
      } else if (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
        d = static_cast<unsigned>((c | 0x20) - 'a' + 10);
      } else {
        return fail("XML property list: bad <integer> \"" + t.substr(0, 64) + "\"");
      }
      if (v > (UINT64_MAX - d) / base) return fail("XML property list: <integer> out of range");
      v = v * base + d;
    }
    if (negative) {
      if (v > uint64_t{1} << 63) return fail("XML property list: <integer> out of range");
      return Value(static_cast<int64_t>(0 - v));
    }
    if (v >> 63) return Value(v);
    return Value(static_cast<int64_t>(v));
  }

  Value real(const std::string& t) {
    std::string s;
    for (char c : t) {
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') s += asciiLower(c);
    }
    if (s == "nan") return Value(std::nan(""));
    if (s == "inf" || s == "+inf" || s == "infinity" || s == "+infinity") return Value(HUGE_VAL);
    if (s == "-inf" || s == "-infinity") return Value(-HUGE_VAL);
    // The whole text must be the number.
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
      ++i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits && i < s.size() && s[i] == 'e') {
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      size_t exp = 0;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
      if (!exp) digits = 0;
    }
    if (!digits || i != s.size()) return fail("XML property list: bad <real> \"" + t.substr(0, 64) + "\"");
    return Value(parseLeadingDouble(s));
  }

  ReadBudget& budget_;
};

// --- writing ---------------------------------------------------------------------------------

// XML spells out every reference to a shared collection. A binary list can refer to one collection
// from many places (2^60 paths through 60 arrays), so the size of the spelled-out tree is counted
// first, shared collections once each, and a tree beyond kMaxNodes is refused.
constexpr uint64_t kMaxNodes = uint64_t{1} << 24;

uint64_t expandedNodes(const Value& v, int depth, std::unordered_map<const Object*, uint64_t>& memo) {
  if (!v.isArray() && !v.isDictionary()) return 1;
  if (depth > kMaxDepth) return 1;  // the writer reports the depth
  const Object* key = v.objectPtr().get();
  if (auto it = memo.find(key); it != memo.end()) return it->second;
  memo[key] = 1;  // a cycle: the writer reports it
  uint64_t n = 1;
  if (const Array* a = v.array()) {
    for (size_t i = 0; i < a->count() && n < kMaxNodes; ++i)
      n += expandedNodes(a->objectAtIndex(i), depth + 1, memo);
  } else {
    v.dictionary()->enumerate([&](const Value&, const Value& o) {
      n += 1 + expandedNodes(o, depth + 1, memo);
      return n < kMaxNodes;
    });
  }
  n = std::min(n, kMaxNodes);
  memo[key] = n;
  return n;
}

class XMLWriter {
 public:
  bool value(const Value& v, int depth) {
    if (!error.empty()) return false;
    if (depth > kMaxDepth) return fail("property list nested too deeply");
    switch (v.kind()) {
      case Value::Kind::Bool:
        line(depth, v.boolValue() ? "<true/>" : "<false/>");
        return true;
      case Value::Kind::Int:
        line(depth, "<integer>" + std::to_string(v.longLongValue()) + "</integer>");
        return true;
      case Value::Kind::UInt:
        line(depth, "<integer>" + std::to_string(v.unsignedLongLongValue()) + "</integer>");
        return true;
      case Value::Kind::Double: {
        double d = v.doubleValue();
        std::string t = std::isnan(d)   ? "nan"
                        : std::isinf(d) ? (d > 0 ? "+infinity" : "-infinity")
                        : v.isFloat()   ? shortestText(v.floatValue())
                                        : shortestText(d);
        line(depth, "<real>" + t + "</real>");
        return true;
      }
      case Value::Kind::Date: {
        auto t = formatISODate(v.dateValue());
        if (!t) return fail("date out of the range an XML property list can carry");
        line(depth, "<date>" + *t + "</date>");
        return true;
      }
      case Value::Kind::Data:
        line(depth, "<data>" + base64Encode(v.data().view()) + "</data>");
        return true;
      case Value::Kind::String: {
        std::string t;
        if (!escape(v.stringView(), t)) return false;
        line(depth, "<string>" + t + "</string>");
        return true;
      }
      case Value::Kind::Array:
        return array(*v.array(), depth);
      case Value::Kind::Dictionary:
        return dict(*v.dictionary(), depth);
      case Value::Kind::Object:
        if (v.as<PlistUID>()) return fail("a UID has no XML property-list form");
        return fail("not a property-list object: " + v.objectPtr()->className());
      default:
        return fail(v.isNull() ? "null is not a property-list value" : "nil in a property list");
    }
  }

  std::string out;
  std::string error;

 private:
  bool fail(std::string why) {
    if (error.empty()) error = std::move(why);
    return false;
  }
  void line(int depth, std::string_view s) {
    // A binary list may share one collection from many places; written out in full as XML that
    // could grow without limit.
    if (out.size() > kMaxOutput) {
      fail("property list too large to write as XML");
      return;
    }
    out.append(static_cast<size_t>(depth), '\t');
    out += s;
    out += '\n';
  }

  // XML 1.0 carries only the characters of its Char production, even as references: not the control
  // characters below U+0020 but tab, line feed and carriage return, and not U+FFFE or U+FFFF (UTF-8
  // holds no surrogates). A list that holds one is refused rather than written as a file no reader
  // takes, as is text that is not UTF-8. A carriage return is written as a reference because a
  // reader turns a literal one into a line feed.
  bool escape(std::string_view s, std::string& t) {
    if (!isWritableText(s)) return fail(kTextNotUTF8);
    for (size_t i = 0; i < s.size(); ++i) {
      const char c = s[i];
      // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
      if (static_cast<unsigned char>(c) == 0xEF && i + 2 < s.size() &&
          static_cast<unsigned char>(s[i + 1]) == 0xBF &&
          (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE)
        return fail("string with U+FFFE or U+FFFF cannot be written as XML");
      switch (c) {
        case '&':
          t += "&amp;";
          break;
        case '<':
          t += "&lt;";
          break;
        case '>':
          t += "&gt;";
          break;
        case '\r':
          t += "&#13;";
          break;
        default:
          if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
            return fail("string with a control character cannot be written as XML");
          t += c;
      }
    }
    return true;
  }

  bool array(const Array& a, int depth) {
    if (!enter(&a)) return false;
    if (a.count() == 0) {
      line(depth, "<array/>");
    } else {
      line(depth, "<array>");
      for (size_t i = 0; i < a.count(); ++i) {
        if (!value(a.objectAtIndex(i), depth + 1)) return false;
      }
      line(depth, "</array>");
    }
    return leave(&a);
  }

  bool dict(const Dictionary& d, int depth) {
    if (!enter(&d)) return false;
    if (d.count() == 0) {
      line(depth, "<dict/>");
      return leave(&d);
    }
    line(depth, "<dict>");
    bool ok = true;
    d.enumerate([&](const Value& k, const Value& o) {
      std::string t;
      if (!k.isString()) return ok = fail("property-list dictionary keys must be strings");
      if (!escape(k.stringView(), t)) return ok = false;
      line(depth + 1, "<key>" + t + "</key>");
      return ok = value(o, depth + 1);
    });
    if (!ok) return false;
    line(depth, "</dict>");
    return leave(&d);
  }

  // A collection that holds itself would recurse until the depth bound; say what it is instead.
  bool enter(const Object* o) {
    for (const Object* p : path_) {
      if (p == o) return fail("property list contains a cycle");
    }
    path_.push_back(o);
    return true;
  }
  bool leave(const Object*) {
    path_.pop_back();
    return true;
  }
  static constexpr size_t kMaxOutput = size_t{1} << 28;
  std::vector<const Object*> path_;
};

}  // namespace

ErrorOr<Value> readXML(std::string_view bytes) {
  ReadBudget budget(bytes.size());
  return readXML(bytes, budget);
}

ErrorOr<Value> readXML(std::string_view bytes, ReadBudget& budget) {
  auto fail = [](std::string why) { return makeError(ErrorCode::ReadCorrupt, std::move(why)); };
  if (bytes.size() > INT_MAX) return fail("XML property list too large");
  // UTF-16 after its byte-order mark is read as the same text in UTF-8; anything else is read as
  // UTF-8 whatever it declares, as the shape check reads it.
  std::string transcoded;
  if (bytes.size() >= 2 &&
      ((bytes[0] == '\xFE' && bytes[1] == '\xFF') || (bytes[0] == '\xFF' && bytes[1] == '\xFE'))) {
    auto utf8 = convertText(bytes, "UTF-8", "UTF-16");
    if (!utf8) return fail("XML property list: not UTF-16 text");
    if (!budget.build(utf8->size()))
      return fail("XML property list: it builds more than a list of its size may");
    transcoded = std::move(*utf8);
    bytes = transcoded;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  }
  if (auto refusal = xmlShapeRefusal(bytes)) return fail(*refusal);
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });

  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return fail("out of memory");
  // No XML_PARSE_NOENT / DTDLOAD / DTDATTR: nothing outside the document is ever read.
  int options =
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_IGNORE_ENC;
  xmlDocPtr doc =
      xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options);
  if (!doc) {
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    std::string why = "XML property list: ";
    why += e && e->message ? e->message : "malformed XML";
    while (!why.empty() && why.back() == '\n') why.pop_back();
    xmlFreeParserCtxt(ctxt);
    return fail(why);
  }
  XMLReader reader(budget);
  Value result;
  // An allocation that fails while the tree is built is this read's error; the document goes first.
  bool outOfMemory = false;
  try {
    const xmlNode* root = xmlDocGetRootElement(doc);
    if (!root) {
      reader.error = "XML property list: no root element";
    } else if (named(root, "plist")) {
      const xmlNode* only = nullptr;
      bool extra = false;
      for (const xmlNode* c = root->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
          extra = extra || only;
          only = only ? only : c;
        } else if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && !blank(c->content)) {
          extra = true;
        }
      }
      if (!only || extra) {
        reader.error = "XML property list: <plist> must hold exactly one value";
      } else {
        result = reader.element(only, 0);
      }
    } else {
      result = reader.element(root, 0);
    }
  } catch (const std::bad_alloc&) {
    result = Value();
    outOfMemory = true;
  }
  xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
  if (outOfMemory) return fail(kOutOfMemory);
  if (result.isNil()) return fail(reader.error);
  return result;
}

ErrorOr<Data> writeXML(const Value& value) {
  XMLWriter w;
  w.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
  std::unordered_map<const Object*, uint64_t> memo;
  if (expandedNodes(value, 0, memo) >= kMaxNodes) {
    return makeError(ErrorCode::WriteInvalid, "property list too large to write as XML");
  }
  if (!w.value(value, 0) || !w.error.empty()) return makeError(ErrorCode::WriteInvalid, w.error);
  w.out += "</plist>\n";
  return Data(std::move(w.out));
}

}  // namespace base::plist
