// The session's cookie list on the network thread's path: every cookie of a reply is added to it. A
// server answering 10 replies of 2,400 cookies each (distinct names, one site) against the client's
// list (bounded and keyed by domain, path and name) and against a plain list that replaces a cookie by
// scanning the whole list and grows without bound. Then the same replies as Set-Cookie header lines,
// read and stored by the session (the header parser, then the list) against libcurl's cookie jar
// shared through its share interface (each line handed to the jar as a Set-Cookie line). The figure
// is cookies added per second.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/support/paired_runs.h"
#include "platform/base/url.h"
#include "platform/net/cookie_store.h"
#include "src/Libs/HCHTTP/core/HCHTTPRequest.h"

namespace {

constexpr int kReplies = 10;
constexpr int kCookiesPerReply = 2400;

std::vector<std::vector<net::Cookie>> makeReplies() {
  std::vector<std::vector<net::Cookie>> replies(kReplies);
  for (int r = 0; r < kReplies; ++r) {
    for (int i = 0; i < kCookiesPerReply; ++i) {
      net::Cookie c;
      c.name = "r" + std::to_string(r) + "c" + std::to_string(i);
      c.value = "value";
      c.domain = "shop.example";
      replies[r].push_back(std::move(c));
    }
  }
  return replies;
}

const std::vector<std::vector<net::Cookie>>& replies() {
  static const auto all = makeReplies();
  return all;
}

void BM_Session_List(benchmark::State& state) {
  HCHTTPRequest::clearSession();
  for (auto _ : state) {
    lwbench::Span span;
    for (const auto& reply : replies())
      for (const auto& c : reply) HCHTTPRequest::addSessionCookie(c);
    span.report(state, "cookies/s", kReplies * kCookiesPerReply / span.wall());
  }
  HCHTTPRequest::clearSession();
}

void BM_Scanned_List(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<net::Cookie> list;
    lwbench::Span span;
    for (const auto& reply : replies()) {
      for (const auto& c : reply) {
        std::erase_if(list, [&](const net::Cookie& old) { return old.sameIdentity(c); });
        list.push_back(c);
      }
    }
    span.report(state, "cookies/s", kReplies * kCookiesPerReply / span.wall());
    benchmark::DoNotOptimize(list.data());
  }
}

// The replies as their Set-Cookie header lines (the field values).
const std::vector<std::vector<std::pair<std::string, std::string>>>& headerReplies() {
  static const auto all = [] {
    std::vector<std::vector<std::pair<std::string, std::string>>> out(kReplies);
    for (int r = 0; r < kReplies; ++r)
      for (const auto& c : replies()[r])
        out[r].emplace_back("Set-Cookie", c.name + "=" + c.value + "; Domain=" + c.domain + "; Path=/");
    return out;
  }();
  return all;
}

void BM_Session_HeaderLines(benchmark::State& state) {
  HCHTTPRequest::clearSession();
  const auto url = base::URL::parse("http://shop.example/cart");
  for (auto _ : state) {
    lwbench::Span span;
    for (const auto& fields : headerReplies())
      for (const auto& c : net::CookieStore::cookiesWithResponseHeaderFields(fields, *url))
        HCHTTPRequest::addSessionCookie(c);
    span.report(state, "cookies/s", kReplies * kCookiesPerReply / span.wall());
  }
  HCHTTPRequest::clearSession();
}

void BM_Curl_SharedJar(benchmark::State& state) {
  for (auto _ : state) {
    CURLSH* share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the cookie engine on, nothing read
    std::string line;
    lwbench::Span span;
    for (const auto& fields : headerReplies()) {
      for (const auto& [name, value] : fields) {
        line.assign("Set-Cookie: ").append(value);
        curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str());
      }
    }
    span.report(state, "cookies/s", kReplies * kCookiesPerReply / span.wall());
    curl_easy_cleanup(easy);
    curl_share_cleanup(share);
  }
}

}  // namespace

int main(int argc, char** argv) {
  lwbench::Pairs pairs;
  pairs.add({"10 replies of 2,400 cookies into the session", "cookies/s", 10.0, "BM_Session_List",
             BM_Session_List, "BM_Scanned_List", BM_Scanned_List});
  pairs.add({"10 replies of 2,400 Set-Cookie lines vs libcurl's jar", "cookies/s", 1.0,
             "BM_Session_HeaderLines", BM_Session_HeaderLines, "BM_Curl_SharedJar", BM_Curl_SharedJar});
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int status = pairs.run(argc, argv);
  curl_global_cleanup();
  return status;
}
