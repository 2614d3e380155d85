// Web pages from outside (the portal's pages, the mobile site, anything a link leads to) as the web
// view reads them: nothing may crash; the document keeps within its item bound, never ends on a
// break and never holds two breaks in a row; shown words are collapsed (no blank at either end, a
// text item never empty); its visible text is whole lines. The first byte picks the page's address, so
// relative links resolve against different bases (or none).
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/ui/html_document.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kBases[] = {"http://10.0.0.1:2060/portal/index.html?gw_id=1", "https://m.example/",
                                       "", "not a url"};
  std::string_view base = kBases[data[0] % 4];
  std::string_view html(reinterpret_cast<const char*>(data + 1), size - 1);
  const ui::HTMLDocument doc = ui::HTMLDocument::parse(html, base);
  const auto& items = doc.items();
  check(items.size() <= ui::HTMLDocument::kMaxItems);
  using Kind = ui::WebPageItem::Kind;
  if (!items.empty()) check(items.back().kind != Kind::Break);
  for (size_t i = 1; i < items.size(); ++i)
    check(!(items[i].kind == Kind::Break && items[i - 1].kind == Kind::Break));
  size_t links = 0;
  for (const auto& item : items) {
    if (item.kind == Kind::Text) check(!item.text.empty());
    if (item.kind != Kind::Text && item.kind != Kind::Link) continue;
    links += item.kind == Kind::Link;
    check(item.text.empty() || (item.text.front() != ' ' && item.text.back() != ' '));
  }
  check(doc.itemsOfKind(Kind::Link).size() == links);
  const std::string text = doc.text();
  check(text.empty() || text.back() == '\n');
  return 0;
}
