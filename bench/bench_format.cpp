// base::format beside snprintf with the equivalent C format, each producing a std::string, so
// the ratio shows what "%@" support and locale independence cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/support/ratio.h"
#include "platform/base/format.h"
#include "platform/base/value.h"

namespace {

const std::string kName = "portal.example.net";

// Formats into a 256-byte stack buffer and copies the n characters snprintf reports into the
// string; a negative return, which signals an encoding error, yields an empty string. The mixed
// case writes 25 characters at first, "portal.example.net 1 3.14".
std::string snprintfString(const char* fmt, auto... args) {
  char buf[256];
  int n = std::snprintf(buf, sizeof buf, fmt, args...);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

void BM_FormatMixed(benchmark::State& state) {
  // The counter advances on every iteration, so each call formats a different integer.
  int i = 0;
  for (auto _ : state) {
    std::string s = base::format("%@ %d %.2f", kName, ++i, 3.14159);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FormatMixed);

void BM_SnprintfMixed(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    std::string s = snprintfString("%s %d %.2f", kName.c_str(), ++i, 3.14159);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SnprintfMixed);
LW_RATIO(BM_FormatMixed, BM_SnprintfMixed);

void BM_FormatIntegers(benchmark::State& state) {
  long i = 0;
  for (auto _ : state) {
    // On the first iteration both sides produce "id=42&t=1&h=070000BEEF": %02x pads 7 to "07" and
    // %08X pads 0xBEEF to "0000BEEF".
    std::string s = base::format("id=%d&t=%ld&h=%02x%08X", 42, ++i, 7u, 0xBEEFu);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FormatIntegers);

void BM_SnprintfIntegers(benchmark::State& state) {
  long i = 0;
  for (auto _ : state) {
    std::string s = snprintfString("id=%d&t=%ld&h=%02x%08X", 42, ++i, 7u, 0xBEEFu);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SnprintfIntegers);
LW_RATIO(BM_FormatIntegers, BM_SnprintfIntegers);

void BM_FormatValueDescription(benchmark::State& state) {
  base::Value v(12345);
  for (auto _ : state) {
    std::string s = base::format("%@?name=%@", kName, v);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FormatValueDescription);

void BM_SnprintfValueDescription(benchmark::State& state) {
  for (auto _ : state) {
    // The C side formats the plain integer with %d, while base::format takes the base::Value
    // through %@, so the ratio includes producing the value's description.
    std::string s = snprintfString("%s?name=%d", kName.c_str(), 12345);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SnprintfValueDescription);
LW_RATIO(BM_FormatValueDescription, BM_SnprintfValueDescription);

}  // namespace

LW_BENCHMARK_MAIN();
