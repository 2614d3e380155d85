/*
 * Builds the responses the world's pages share: escaping text, wrapping a body in a page, and a
 * plain 302.
 */
#include "tools/hotspot/html.h"

#include "platform/base/format.h"

namespace hotspot {

std::string escapeHTML(std::string_view text) {
  std::string out;
  // The input size is a lower bound, since escaping only ever lengthens the text.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Every other byte, UTF-8 sequences included, is copied unchanged.
        out += c;
    }
  }
  return out;
}

HttpResponse htmlPage(const std::string& title, const std::string& body) {
  // Only the title is escaped; callers must escape any text they put into the body.
  return HttpResponse::text(
      200,
      base::format("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%@</title></head>"
                   "<body>%@</body></html>",
                   escapeHTML(title), body),
      "text/html; charset=utf-8");
}

// The Location header goes after the Content-Type that text() already set.
HttpResponse redirect(const std::string& location) {
  HttpResponse r = HttpResponse::text(302, "moved");
  r.headers.emplace_back("Location", location);
  return r;
}

}  // namespace hotspot
