// The web-page archive's resource scan: the references an HTML page's parse yields (style sheets,
// scripts, images, frames, media, style elements and attributes) resolved against the page's URL as
// the archive does, and the url(...) references of a style sheet. Every input is read both ways.
// Nothing may crash; each style reference is found again in decoded text, as the rewrite expects.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "src/Libs/HCHTTP/cache/HCWebPageRequest.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const auto page = base::URL::parse("http://127.0.0.1:8080/portal/index.html");
  check(page.has_value());

  if (auto references = HCWebPageRequest::resourceReferencesInHTML(text)) {
    for (const auto& reference : *references) {
      if (auto resolved = base::URL::resolve(*page, base::trim(reference))) (void)resolved->absoluteString();
      (void)HCWebPageRequest::relativePathTo(reference, "/caches/portal/index.html");
    }
  }
  // Style text reaches the scan decoded (valid UTF-8); in it every reference is a piece of the text.
  const bool decoded = base::isValidUTF8(text);
  for (const auto& reference : HCWebPageRequest::CSSURLsFromString(text)) {
    check(!decoded || text.find(reference) != std::string_view::npos);
    (void)base::URL::resolve(*page, reference);
  }
  return 0;
}
