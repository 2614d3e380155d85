#pragma once
// ui::HTMLDocument: what the web view keeps of a page: its title and its content as a flow of items
// (text, links, images, frames, breaks between blocks), read by libxml2's HTML parser, which
// recovers from broken markup as browsers do. Addresses of links, images and frames are resolved
// against the page's URL. Scripts and styles are not run or read; whitespace collapses as in a
// browser. A page that declares no character set (a byte-order mark, a <meta> in its first kilobyte)
// is read as UTF-8.
//
// Bounded: a page larger than kMaxBytes is read up to that size, and at most kMaxItems items are
// kept (the rest of the page is dropped). Any thread; a document is a plain value.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

struct WebPageItem {
  enum class Kind { Text, Link, Image, Frame, Break };
  Kind kind = Kind::Text;
  std::string text;  // Text and Link: the words shown; Image: the alternative text
  std::string url;   // Link: the target; Image and Frame: the source (resolved)
};

class HTMLDocument {
 public:
  static constexpr size_t kMaxBytes = 8 * 1024 * 1024;
  static constexpr size_t kMaxItems = 10000;

  HTMLDocument() = default;
  static HTMLDocument parse(std::string_view html, std::string_view baseURL);

  // The address the page was read against (its links resolved against): the page's own URL.
  const std::string& url() const { return url_; }
  // The <title>, whitespace collapsed; empty when there is none.
  const std::string& title() const { return title_; }
  const std::vector<WebPageItem>& items() const { return items_; }
  // The items of one kind, in page order.
  std::vector<WebPageItem> itemsOfKind(WebPageItem::Kind kind) const;
  // The visible text (text and link words), one line per block.
  std::string text() const;
  // The target of the first link whose words are `text`; empty when none.
  std::string linkWithText(std::string_view text) const;

 private:
  friend class HTMLWalker;
  std::string url_;
  std::string title_;
  std::vector<WebPageItem> items_;
};

}  // namespace ui
