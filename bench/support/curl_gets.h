#pragma once
// The libcurl side of the keep-alive GET benchmarks: `requests` sequential GETs of a 1 KB reply at
// `url` over one reused easy handle (TCP_NODELAY, the given receive buffer size), reported through
// a Span as "req/s" with the process CPU time and a "failures" counter.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

#include "bench/support/paired_runs.h"

namespace lwbench {

inline size_t countCurlBytes(char*, size_t size, size_t count, void* user) {
  *static_cast<size_t*>(user) += size * count;
  return size * count;
}

inline void curlSequentialGets(benchmark::State& state, const std::string& url, int requests,
                               long receiveBuffer) {
  long failures = 0;
  Span span;
  for (auto _ : state) {
    CURL* h = curl_easy_init();
    size_t got = 0;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, countCurlBytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &got);
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, receiveBuffer);
    span.restart();
    for (int i = 0; i < requests; ++i) {
      got = 0;
      if (curl_easy_perform(h) != CURLE_OK || got != 1024) ++failures;
    }
    curl_easy_cleanup(h);
  }
  span.report(state, "req/s", requests / span.wall(), requests);
  state.counters["failures"] = static_cast<double>(failures);
}

}  // namespace lwbench
