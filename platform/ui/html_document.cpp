/*
 * Turns a libxml2 HTML tree into an HTMLDocument's flat item list. HTMLWalker visits nodes depth
 * first and gathers the text of neighbouring nodes in a pending buffer. A link, image, frame or
 * block boundary flushes that buffer into one Text item. Block elements put a Break before and
 * after their contents, never at the start and never twice in a row, and parse removes trailing
 * ones. Each add checks the item cap, and walk stops once the cap is reached.
 */
#include "platform/ui/html_document.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cctype>
#include <memory>
#include <optional>

#include "platform/base/ascii.h"
#include "platform/base/html_reader.h"
#include "platform/base/url.h"

namespace ui {
namespace {

bool is(const xmlNode* n, const char* name) {
  return n->name && base::equalsIgnoringASCIICase(reinterpret_cast<const char*>(n->name), name);
}

bool isAny(const xmlNode* n, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (is(n, name)) return true;
  return false;
}

// Names match ignoring ASCII case. A missing attribute and an empty one both give an empty string.
std::string attribute(const xmlNode* n, const char* name) {
  for (const xmlAttr* a = n->properties; a; a = a->next) {
    if (!a->name || !base::equalsIgnoringASCIICase(reinterpret_cast<const char*>(a->name), name)) continue;
    std::unique_ptr<xmlChar, void (*)(void*)> v(xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a)),
                                                xmlFree);
    return v ? reinterpret_cast<const char*>(v.get()) : "";
  }
  return {};
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Appends `text` to `out` with runs of whitespace as one blank, none at the start of `out`.
void appendCollapsed(std::string& out, std::string_view text) {
  for (char c : text) {
    if (isSpace(c)) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
}

// Removes trailing blanks only; appendCollapsed never writes a leading one.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

class HTMLWalker {
 public:
  HTMLWalker(HTMLDocument& doc, std::string_view baseURL) : doc_(doc), base_(base::URL::parse(baseURL)) {}

  void walk(const xmlNode* n) {
    for (; n && !full(); n = n->next) visit(n);
  }
  void end() { flushText(); }

 private:
  bool full() const { return doc_.items_.size() >= HTMLDocument::kMaxItems; }

  // Leading whitespace and trailing blanks are cut. With no parsable base, or when resolving
  // fails, the trimmed reference comes back unchanged.
  std::string resolve(const std::string& reference) const {
    std::string ref = trimmed(reference);
    while (!ref.empty() && isSpace(ref.front())) ref.erase(ref.begin());
    if (base_)
      if (auto u = base::URL::resolve(*base_, ref)) return u->absoluteString();
    return ref;
  }

  void add(WebPageItem item) {
    if (!full()) doc_.items_.push_back(std::move(item));
  }
  void flushText() {
    std::string t = trimmed(std::move(text_));
    text_.clear();
    if (!t.empty()) add({WebPageItem::Kind::Text, std::move(t), {}});
  }
  void blockBreak() {
    flushText();
    // Skipping a Break at the start or after another Break means several empty blocks in a row
    // leave a single break.
    if (!doc_.items_.empty() && doc_.items_.back().kind != WebPageItem::Kind::Break)
      add({WebPageItem::Kind::Break, {}, {}});
  }

  // The words of a link: its text and the alternative texts of its images.
  static void linkWords(const xmlNode* n, std::string& out) {
    for (; n; n = n->next) {
      if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
        appendCollapsed(out, reinterpret_cast<const char*>(n->content ? n->content : BAD_CAST ""));
      } else if (n->type == XML_ELEMENT_NODE && !isAny(n, {"script", "style"})) {
        if (is(n, "img")) appendCollapsed(out, attribute(n, "alt"));
        linkWords(n->children, out);
      }
    }
  }

  void visit(const xmlNode* n) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      appendCollapsed(text_, reinterpret_cast<const char*>(n->content ? n->content : BAD_CAST ""));
      return;
    }
    if (n->type != XML_ELEMENT_NODE) return;
    // Only the first title is kept. It is read by the same rules as link words and yields no item.
    if (is(n, "title")) {
      if (doc_.title_.empty()) {
        std::string t;
        linkWords(n->children, t);
        doc_.title_ = trimmed(std::move(t));
      }
      return;
    }
    if (isAny(n, {"script", "style", "head", "noscript", "template"})) {
      if (is(n, "head")) walk(n->children);  // only for its title
      return;
    }
    // An anchor with an empty or missing href is no link, and its children are walked as ordinary
    // content. A link's children are only read for words, so an image inside it adds its alt text
    // to the link and makes no Image item.
    if (is(n, "a") && !attribute(n, "href").empty()) {
      flushText();
      std::string words;
      linkWords(n->children, words);
      add({WebPageItem::Kind::Link, trimmed(std::move(words)), resolve(attribute(n, "href"))});
      return;
    }
    if (is(n, "img")) {
      flushText();
      add({WebPageItem::Kind::Image, trimmed(attribute(n, "alt")), resolve(attribute(n, "src"))});
      return;
    }
    if (isAny(n, {"iframe", "frame"})) {
      flushText();
      if (!attribute(n, "src").empty()) add({WebPageItem::Kind::Frame, {}, resolve(attribute(n, "src"))});
      return;
    }
    const bool block =
        isAny(n, {"p",  "div", "br", "li",    "ul",         "ol",     "h1",     "h2",      "h3",      "h4",
                  "h5", "h6",  "tr", "table", "section",    "header", "footer", "nav",     "article", "form",
                  "hr", "dl",  "dt", "dd",    "blockquote", "pre",    "body",   "frameset"});
    if (block) blockBreak();
    walk(n->children);
    if (block) blockBreak();
  }

  HTMLDocument& doc_;
  std::optional<base::URL> base_;
  std::string text_;
};

HTMLDocument HTMLDocument::parse(std::string_view html, std::string_view baseURL) {
  HTMLDocument doc;
  // Set first, so an empty or unreadable page still keeps its address.
  doc.url_ = std::string(baseURL);
  if (html.size() > kMaxBytes) html = html.substr(0, kMaxBytes);
  if (html.empty()) return doc;
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
  const std::string base(baseURL);
  // The page reader reads the encoding the page declares (its byte-order mark, a <meta>); a page that
  // declares none is UTF-8, where a byte that is none shows as a replacement character. A page it
  // refuses (a tag of too many attributes) is an empty document.
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> tree(
      base::readHTMLDocument(html, nullptr, options, base.c_str(), base::kMaxHTMLAttributes, "UTF-8"),
      xmlFreeDoc);
  if (!tree) return doc;
  HTMLWalker walker(doc, baseURL);
  walker.walk(xmlDocGetRootElement(tree.get()));
  // end flushes text left after the last element; trailing Breaks are then dropped.
  walker.end();
  while (!doc.items_.empty() && doc.items_.back().kind == WebPageItem::Kind::Break) doc.items_.pop_back();
  return doc;
}

std::vector<WebPageItem> HTMLDocument::itemsOfKind(WebPageItem::Kind kind) const {
  std::vector<WebPageItem> out;
  for (const auto& i : items_)
    if (i.kind == kind) out.push_back(i);
  return out;
}

// Example: Text "Hello", Link "more", Break, Text "Bye" give "Hello more\nBye\n". Images, frames
// and empty words are skipped, and a block without words prints no line.
std::string HTMLDocument::text() const {
  std::string out, line;
  for (const auto& i : items_) {
    if (i.kind == WebPageItem::Kind::Break) {
      if (!line.empty()) out += line + "\n";
      line.clear();
    } else if ((i.kind == WebPageItem::Kind::Text || i.kind == WebPageItem::Kind::Link) && !i.text.empty()) {
      line += (line.empty() ? "" : " ") + i.text;
    }
  }
  if (!line.empty()) out += line + "\n";
  return out;
}

// The words must match exactly, and the first such link in page order wins. A link whose target is
// empty also answers empty.
std::string HTMLDocument::linkWithText(std::string_view text) const {
  for (const auto& i : items_)
    if (i.kind == WebPageItem::Kind::Link && i.text == text) return i.url;
  return {};
}

}  // namespace ui
