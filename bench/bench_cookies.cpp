// The session's cookie list on the network thread's path: every cookie of a reply is added to it.
//
// First, the list alone: a server answering 10 replies of 2,400 cookies each (distinct names, one
// site) against the client's list (bounded and keyed by domain, path and name) and against a plain
// list that replaces a cookie by scanning the whole list and grows without bound.
//
// Then whole Set-Cookie header lines, read and stored by the session (the header parser, then the
// list) against libcurl's cookie jar shared through its share interface, each line handed to the jar
// as a Set-Cookie line. Both sides parse the same field values, do the same work and must end with
// the same cookies, and two limits shape the replies for that. libcurl takes at most 50 Set-Cookie
// lines from one response (counted per easy handle's request) and silently ignores the rest, so
// every reply carries 50 lines and is handed over by an easy handle of its own (made before the clock
// starts), all sharing the one jar. Our list keeps at most 180 cookies of a domain and 3,000 in all,
// pushing out the oldest, so the 2,400 cookies are spread over 48 sites of 50 each (one reply per site
// and round) and neither side pushes any out. libcurl scans a site's cookies on every add, so fewer,
// fuller sites would slow it down by the workload's choice (16 sites of 150 make it 2.4 times
// slower); a site setting 50 cookies at once is already a heavy one. 10 rounds set the same cookies
// again with new values, so 9 lines in 10 replace a cookie. Both jars live for the whole run, as the
// session's does. After the run each must hold exactly the 2,400 cookies with their last values, or
// the benchmark aborts. The figure is Set-Cookie lines read and stored per second.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/paired_runs.h"
#include "platform/base/url.h"
#include "platform/net/cookie_store.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"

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

// ---- The Set-Cookie lines of a browsing session, against libcurl's jar (see the top for the shape)
//
// Each cookie carries Domain and Path, and one of an Expires date (in the two forms servers use), a
// Max-Age or neither; every second one is HttpOnly.
constexpr int kSites = 48;
constexpr int kCookiesPerSite = 50;
constexpr int kLinesPerReply = 50;  // libcurl's most per response
constexpr int kRounds = 10;
constexpr int kLines = kRounds * kSites * kCookiesPerSite;

std::string siteHost(int site) {
  return "shop" + std::to_string(site) + ".example";
}
std::string cookieName(int i) {
  return (i % 3 == 0 ? "session_" : i % 3 == 1 ? "pref-" : "ab_test.") + std::to_string(i);
}
std::string cookieValue(int round, int site, int i) {
  return "v" + std::to_string(round) + "x" + std::to_string(site * 7919 + i * 104729) + "Zq4uT0pL";
}

struct Reply {
  int site;
  std::vector<std::pair<std::string, std::string>> fields;  // its Set-Cookie lines (name, value)
};

const std::vector<Reply>& headerReplies() {
  static const auto all = [] {
    std::vector<Reply> out;
    for (int round = 0; round < kRounds; ++round) {
      for (int site = 0; site < kSites; ++site) {
        for (int first = 0; first < kCookiesPerSite; first += kLinesPerReply) {
          Reply reply{site, {}};
          for (int i = first; i < first + kLinesPerReply; ++i) {
            std::string line =
                cookieName(i) + "=" + cookieValue(round, site, i) + "; Domain=" + siteHost(site) + "; Path=/";
            switch (i % 4) {
              case 0:
                line += "; Expires=Wed, 21 Oct 2037 07:28:00 GMT";
                break;
              case 1:
                line += "; expires=Thu, 01-Jan-2037 00:00:01 GMT";
                break;
              case 2:
                line += "; Max-Age=86400";
                break;
              default:
                break;
            }
            if (i % 2) line += "; HttpOnly";
            reply.fields.emplace_back("Set-Cookie", std::move(line));
          }
          out.push_back(std::move(reply));
        }
      }
    }
    return out;
  }();
  return all;
}

// The cookies both jars must hold after the replies: every identity with its last round's value,
// as "domain path name value".
std::set<std::string> expectedCookies() {
  std::set<std::string> out;
  for (int site = 0; site < kSites; ++site)
    for (int i = 0; i < kCookiesPerSite; ++i)
      out.insert("." + siteHost(site) + " / " + cookieName(i) + " " + cookieValue(kRounds - 1, site, i));
  return out;
}

// Stops the benchmark when a jar does not hold the cookies the replies set: the two sides would not
// have done the same work.
void checkJar(const char* side, const std::set<std::string>& held) {
  auto expected = expectedCookies();
  if (held == expected) return;
  std::fprintf(
      stderr,
      "bench_cookies: %s holds %zu cookies, the replies set %zu (or other values): not the same work\n", side,
      held.size(), expected.size());
  std::abort();
}

void BM_Session_HeaderLines(benchmark::State& state) {
  HCHTTPRequest::clearSession();
  std::vector<base::URL> urls;
  for (int site = 0; site < kSites; ++site)
    urls.push_back(*base::URL::parse("http://" + siteHost(site) + "/cart"));
  for (auto _ : state) {
    lwbench::Span span;
    for (const Reply& reply : headerReplies())
      for (const auto& c : net::CookieStore::cookiesWithResponseHeaderFields(reply.fields, urls[reply.site]))
        HCHTTPRequest::addSessionCookie(c);
    span.report(state, "cookies/s", kLines / span.wall());
  }
  std::set<std::string> held;
  for (const auto& c : HCHTTPRequest::sessionCookies())
    held.insert(c.domain + " " + c.path + " " + c.name + " " + c.value);
  checkJar("the session's list", held);
  HCHTTPRequest::clearSession();
}

// libcurl's cookies as "domain path name value" (its list's lines are tab-separated: domain, tail
// match, path, secure, expiry, name, value).
std::set<std::string> curlCookies(CURL* easy) {
  std::set<std::string> out;
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return out;
  for (curl_slist* item = list; item; item = item->next) {
    std::string_view line = item->data;
    constexpr std::string_view kHttpOnly = "#HttpOnly_";
    if (line.starts_with(kHttpOnly)) line.remove_prefix(kHttpOnly.size());
    std::vector<std::string_view> parts;
    for (size_t tab; (tab = line.find('\t')) != std::string_view::npos; line.remove_prefix(tab + 1))
      parts.push_back(line.substr(0, tab));
    parts.push_back(line);
    if (parts.size() == 7)
      out.insert(std::string(parts[0]) + " " + std::string(parts[2]) + " " + std::string(parts[5]) + " " +
                 std::string(parts[6]));
  }
  curl_slist_free_all(list);
  return out;
}

// One jar shared by an easy handle per reply (libcurl counts the 50 lines per handle's response), each
// line handed to the jar as a Set-Cookie header line. The handles are made before the clock starts.
void BM_Curl_SharedJar(benchmark::State& state) {
  CURLSH* share = curl_share_init();
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  for (auto _ : state) {
    std::vector<CURL*> easies;
    for (size_t r = 0; r < headerReplies().size(); ++r) {
      CURL* easy = curl_easy_init();
      curl_easy_setopt(easy, CURLOPT_SHARE, share);
      curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the cookie engine on, nothing read
      easies.push_back(easy);
    }
    std::string line;
    lwbench::Span span;
    for (size_t r = 0; r < headerReplies().size(); ++r) {
      for (const auto& [name, value] : headerReplies()[r].fields) {
        line.assign("Set-Cookie: ").append(value);
        curl_easy_setopt(easies[r], CURLOPT_COOKIELIST, line.c_str());
      }
    }
    span.report(state, "cookies/s", kLines / span.wall());
    checkJar("libcurl's jar", curlCookies(easies.front()));
    for (CURL* easy : easies) curl_easy_cleanup(easy);
  }
  curl_share_cleanup(share);
}

}  // namespace

int main(int argc, char** argv) {
  lwbench::Pairs pairs;
  pairs.add({"10 replies of 2,400 cookies into the session", "cookies/s", 10.0, "BM_Session_List",
             BM_Session_List, "BM_Scanned_List", BM_Scanned_List});
  pairs.add({"480 replies of 50 Set-Cookie lines vs libcurl's jar", "cookies/s", 1.0,
             "BM_Session_HeaderLines", BM_Session_HeaderLines, "BM_Curl_SharedJar", BM_Curl_SharedJar});
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int status = pairs.run(argc, argv);
  curl_global_cleanup();
  return status;
}
