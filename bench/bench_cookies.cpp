// The session's cookie list on the network thread's path: every cookie of a reply is added to it. A
// server answering 10 replies of 2,400 cookies each (distinct names, one site) against the client's
// list (bounded and keyed by domain, path and name) and against a plain list that replaces a cookie by
// scanning the whole list and grows without bound. The figure is cookies added per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/support/paired_runs.h"
#include "src/Libs/HCHTTP/HCHTTPRequest.h"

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

}  // namespace

int main(int argc, char** argv) {
  lwbench::Pairs pairs;
  pairs.add({"10 replies of 2,400 cookies into the session", "cookies/s", 10.0, "BM_Session_List",
             BM_Session_List, "BM_Scanned_List", BM_Scanned_List});
  return pairs.run(argc, argv);
}
