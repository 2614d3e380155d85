// The JSON codec against RapidJSON (DOM, measured twice: with its default flags, and doing the work
// the codec does: UTF-8 validation and full-precision numbers), simdjson (DOM) and nlohmann-json on
// the three standard inputs: parsing into each library's tree, writing compact JSON from a parsed
// tree, and the memory a parsed tree holds. Then the codec alone on large generated inputs, to show
// that its cost grows linearly: flat arrays and objects of several sizes, the same numbers split
// into arrays of 1,000, and appends to a mutable array.
//
// The tables' figures are CPU time of the benchmark thread, which a machine shared with other
// work disturbs far less than wall time; each is the median over repetitions
// (--benchmark_repetitions=N) or the single run. Rates are input bytes per CPU second, so the ratios
// are ratios of time.
//
// The targets are judged from rounds of their own, the two sides interleaved (ours first in even
// rounds, the peer first in odd ones; LW_BENCH_REPS rounds, default 5): parsing and writing each
// input against RapidJSON with its default flags in this process, whose heap the runs before have
// warmed, and parsing once in a fresh process that does nothing else (a cold heap: every page the
// parse touches is new to it). The summary ends with the targets, the spread of the rounds and
// whether each one is met.
//
// Inputs: the project's bench/data/json/<name>.json.gz (or $LW_DATA_DIR/json/, where a plain
// <name>.json is taken too). An input that cannot be read still has its targets in the summary, each
// missed, so the table never shrinks.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/data_dir.h"
#include "bench/support/paired_runs.h"
#include "platform/base/process_memory.h"
#include "src/Libs/JSONCodec/JCCollections.h"
#include "src/Libs/JSONCodec/JSONCodec.h"

namespace {

constexpr unsigned kRapidSameWork =
    rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;

struct Input {
  std::string name;
  std::string text;
  simdjson::padded_string padded;
  // Trees parsed once, for the write benchmarks.
  base::Value codecTree;
  rapidjson::Document rapidTree;
  simdjson::dom::parser simdParser;
  simdjson::dom::element simdTree;
  nlohmann::json nlohmannTree;
};

constexpr const char* kInputNames[] = {"twitter", "citm_catalog", "canada"};

// The bytes of a file, or none when it cannot be read whole.
std::optional<std::string> readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // Read into a string of the file's size: a growing buffer would leave freed, already touched
  // memory on the heap, which a cold-heap parse would then get for free.
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  file.seekg(0, std::ios::beg);
  if (size < 0) return std::nullopt;
  std::string text(static_cast<size_t>(size), '\0');
  if (size > 0 && !file.read(text.data(), size)) return std::nullopt;
  return text;
}

// Pages of their own for what inflating needs besides its result (the packed file, zlib's state),
// given back to the system after: a cold-heap parse finds none of it on the heap.
class MappedBytes {
 public:
  explicit MappedBytes(size_t size)
      : size_(size),
        data_(size ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                   : MAP_FAILED) {}
  ~MappedBytes() {
    if (data_ != MAP_FAILED) ::munmap(data_, size_);
  }
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;
  unsigned char* data() const { return data_ == MAP_FAILED ? nullptr : static_cast<unsigned char*>(data_); }
  size_t size() const { return size_; }

 private:
  size_t size_;
  void* data_;
};

voidpf mappedAlloc(voidpf, uInt items, uInt size) {
  const size_t bytes = static_cast<size_t>(items) * size + 16;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return Z_NULL;
  *static_cast<size_t*>(p) = bytes;
  return static_cast<char*>(p) + 16;
}

void mappedFree(voidpf, voidpf address) {
  char* start = static_cast<char*>(address) - 16;
  ::munmap(start, *reinterpret_cast<size_t*>(start));
}

// The gzip file inflated into a string of exactly its size (the trailer's length, at most 64 MiB);
// none when the file cannot be read or is not whole gzip.
std::optional<std::string> gunzipFile(const std::string& path) {
  constexpr size_t kMost = size_t{64} << 20;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  file.seekg(0, std::ios::beg);
  if (size < 18 || static_cast<uint64_t>(size) > kMost) return std::nullopt;
  MappedBytes packed(static_cast<size_t>(size));
  if (!packed.data() || !file.read(reinterpret_cast<char*>(packed.data()), size)) return std::nullopt;
  const unsigned char* trailer = packed.data() + packed.size() - 4;
  const size_t length = trailer[0] | (trailer[1] << 8) | (trailer[2] << 16) | (size_t{trailer[3]} << 24);
  if (length == 0 || length > kMost) return std::nullopt;
  std::string text(length, '\0');
  z_stream z{};
  z.zalloc = mappedAlloc;
  z.zfree = mappedFree;
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  z.next_in = packed.data();
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(text.data());
  z.avail_out = static_cast<uInt>(text.size());
  const int status = inflate(&z, Z_FINISH);
  const bool whole = status == Z_STREAM_END && z.avail_out == 0 && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return text;
}

// The text of a standard input; empty when it cannot be read.
std::string readInput(const std::string& name) {
  const std::string base = lwbench::findDataDir(LW_SOURCE_DIR) + "/json/" + name;
  if (auto plain = readFile(base + ".json")) return std::move(*plain);
  if (auto text = gunzipFile(base + ".json.gz")) return std::move(*text);
  std::fprintf(stderr, "cannot read the input %s.json.gz (nor %s.json): its targets are missed\n",
               base.c_str(), base.c_str());
  return {};
}

std::vector<std::unique_ptr<Input>> loadInputs() {
  std::vector<std::unique_ptr<Input>> inputs;
  for (const char* name : kInputNames) {
    std::string text = readInput(name);
    if (text.empty()) continue;
    auto in = std::make_unique<Input>();
    in->name = name;
    in->text = std::move(text);
    in->padded = simdjson::padded_string(in->text);
    in->codecTree = JSONCodecDeserializing::objectFromJSONString(in->text);
    in->rapidTree.Parse(in->text.c_str(), in->text.size());
    in->simdTree = in->simdParser.parse(in->padded).value();
    in->nlohmannTree = nlohmann::json::parse(in->text);
    if (in->codecTree.isNil() || in->rapidTree.HasParseError())
      std::fprintf(stderr, "%s did not parse\n", name);
    inputs.push_back(std::move(in));
  }
  return inputs;
}

// --- generated inputs ---

// Numbers as they come in data sets: integers and decimals of varying length and sign.
class NumberSource {
 public:
  std::string next() {
    uint64_t r = step();
    char buf[48];
    std::to_chars_result end;
    if (r % 3 == 0) {
      end = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(r >> 40) - (1LL << 22));
    } else {
      double d = static_cast<double>(r >> 11) / static_cast<double>(1ULL << 53) * 360.0 - 180.0;
      end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, static_cast<int>(r % 15) + 1);
    }
    return std::string(buf, end.ptr);
  }

 private:
  uint64_t step() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

// A flat array of numbers of about `bytes` bytes; with `group`, the same numbers in arrays of that
// many (a little longer for the brackets).
std::string numbersArray(size_t bytes, size_t group) {
  NumberSource source;
  std::string flat = "[", split = "[";
  for (size_t count = 0; flat.size() < bytes; ++count) {
    std::string number = source.next();
    if (count) flat += ',';
    flat += number;
    if (group) {
      if (count % group == 0) {
        split += count ? "],[" : "[";
      } else {
        split += ',';
      }
      split += number;
    }
  }
  flat += ']';
  if (!group) return flat;
  split += split.size() > 1 ? "]]" : "]";
  return split;
}

// A flat object of about `bytes` bytes: distinct keys, number values.
std::string flatObject(size_t bytes) {
  NumberSource source;
  std::string out = "{";
  for (size_t i = 0; out.size() < bytes; ++i) {
    if (i) out += ",";
    out += "\"key" + std::to_string(i) + "\":" + source.next();
  }
  out += "}";
  return out;
}

// --- parsing ---

void parseCodec(benchmark::State& state, const std::string* text) {
  // As the app parses: a new decoder per input.
  for (auto _ : state) benchmark::DoNotOptimize(JSONCodecDeserializing::objectFromJSONString(*text));
}

void parseCodecReused(benchmark::State& state, const std::string* text) {
  JSONDecoder decoder;
  for (auto _ : state) benchmark::DoNotOptimize(decoder.objectWithUTF8String(text->data(), text->size()));
}

template <unsigned Flags>
void parseRapid(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse<Flags>(text->c_str(), text->size());
    benchmark::DoNotOptimize(d);
  }
}

// --- writing ---

void writeCodec(benchmark::State& state, Input* in) {
  for (auto _ : state) benchmark::DoNotOptimize(JSONCodecSerializing::JSONString(in->codecTree));
}

void writeRapid(benchmark::State& state, Input* in) {
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    in->rapidTree.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
}

// --- memory of a parsed tree ---

// Bytes the allocator has handed out, large blocks it maps separately included, and the blocks and
// pieces a parse tree takes from the platform outside the allocator.
size_t heapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd + base::largeBlockBytesInUse() + base::pieceBytesInUse();
}

// A parse first, untimed and dropped, so that what a parser keeps between parses (the codec's
// thread-kept parse stack) is in place and not counted as part of the tree: whether it grows during
// the measured parse depends only on what ran before.
template <class Parse>
size_t treeBytes(Parse parse) {
  benchmark::DoNotOptimize(parse());
  size_t before = heapInUse();
  auto tree = parse();
  size_t after = heapInUse();
  benchmark::DoNotOptimize(tree);
  return after > before ? after - before : 0;
}

// Keeps the time of every benchmark: the median aggregate when there are repetitions, else the
// median of the iteration rows.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = seconds;
      } else if (run.iterations > 0) {
        samples_[name].push_back(seconds);
      }
    }
  }
  // Seconds per iteration; 0 when the benchmark did not run.
  double seconds(const std::string& name) const {
    if (auto it = medians_.find(name); it != medians_.end()) return it->second;
    auto it = samples_.find(name);
    if (it == samples_.end() || it->second.empty()) return 0;
    std::vector<double> s = it->second;
    std::sort(s.begin(), s.end());
    size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, std::vector<double>> samples_;
};

std::string cell(double rate, double base) {
  if (rate <= 0) return "-";
  char buf[40];
  if (base > 0) {
    std::snprintf(buf, sizeof buf, "%.0f (%.2fx)", rate, rate / base);
  } else {
    std::snprintf(buf, sizeof buf, "%.0f", rate);
  }
  return buf;
}

// --- the targets' rounds ---

double threadSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int rounds() {
  const char* env = std::getenv("LW_BENCH_REPS");
  return env && std::atoi(env) > 0 ? std::atoi(env) : 5;
}

// Ours against the peer, interleaved: per round, each side's CPU seconds for `times` runs of its
// work. The target line's ratio is the peer's median time over ours (a speed ratio).
lwbench::TargetLine pairedRounds(const std::string& title, double target, int times,
                                 const std::function<void()>& ours, const std::function<void()>& peer) {
  std::vector<double> oursSeconds, peerSeconds, ratios;
  auto timed = [times](const std::function<void()>& work) {
    double start = threadSeconds();
    for (int i = 0; i < times; ++i) work();
    return threadSeconds() - start;
  };
  for (int r = 0; r < rounds(); ++r) {
    double a, b;
    if (r % 2 == 0) {
      a = timed(ours);
      b = timed(peer);
    } else {
      b = timed(peer);
      a = timed(ours);
    }
    oursSeconds.push_back(a);
    peerSeconds.push_back(b);
    ratios.push_back(b / a);
  }
  double ratio = lwbench::median(peerSeconds) / lwbench::median(oursSeconds);
  return {title, ratio, target, false, ratios};
}

// The cold-heap process: parses input `name` once with `side` ("codec" or "rapidjson") and prints
// the parse's CPU seconds.
int coldChild(const std::string& side, const std::string& name) {
  const std::string text = readInput(name);
  if (text.empty()) return 1;
  double start = threadSeconds();
  if (side == "codec") {
    base::Value tree = JSONCodecDeserializing::objectFromJSONString(text);
    double seconds = threadSeconds() - start;
    if (tree.isNil()) return 1;
    std::printf("%.9f\n", seconds);
  } else {
    rapidjson::Document d;
    d.Parse(text.c_str(), text.size());
    double seconds = threadSeconds() - start;
    if (d.HasParseError()) return 1;
    std::printf("%.9f\n", seconds);
  }
  return 0;
}

// Runs this executable as a cold-heap process; its parse's CPU seconds, 0 when it failed.
double coldParse(const std::string& side, const std::string& name) {
  std::error_code ec;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  std::FILE* child = ::popen(("'" + self + "' --cold " + side + " " + name).c_str(), "r");
  if (!child) return 0;
  double seconds = 0;
  if (std::fscanf(child, "%lf", &seconds) != 1) seconds = 0;
  return ::pclose(child) == 0 ? seconds : 0;
}

lwbench::TargetLine coldRounds(const std::string& name, double target) {
  std::vector<double> codec, rapid, ratios;
  for (int r = 0; r < 2 * rounds(); ++r) {
    double a, b;
    if (r % 2 == 0) {
      a = coldParse("codec", name);
      b = coldParse("rapidjson", name);
    } else {
      b = coldParse("rapidjson", name);
      a = coldParse("codec", name);
    }
    if (a <= 0 || b <= 0) continue;
    codec.push_back(a);
    rapid.push_back(b);
    ratios.push_back(b / a);
  }
  double ratio = codec.empty() ? 0 : lwbench::median(rapid) / lwbench::median(codec);
  return {"parse " + name + " in a cold-heap process vs rapidjson", ratio, target, false, ratios};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--cold") return coldChild(argv[2], argv[3]);
  auto inputs = loadInputs();

  // Generated inputs for the linear-time rule.
  struct Generated {
    std::string name;
    std::string text;
    size_t items;
  };
  std::vector<std::unique_ptr<Generated>> generated;
  auto addGenerated = [&](std::string name, std::string text) {
    size_t items = static_cast<size_t>(std::count(text.begin(), text.end(), ',')) + 1;
    generated.push_back(std::make_unique<Generated>(Generated{std::move(name), std::move(text), items}));
  };
  addGenerated("flat-array-1MB", numbersArray(1 << 20, 0));
  addGenerated("flat-array-8MB", numbersArray(8 << 20, 0));
  addGenerated("flat-array-50MB", numbersArray(50 << 20, 0));
  addGenerated("split-array-50MB", numbersArray(50 << 20, 1000));
  addGenerated("flat-object-1MB", flatObject(1 << 20));
  addGenerated("flat-object-8MB", flatObject(8 << 20));

  std::map<std::string, size_t> bytesOf;
  auto add = [&](const std::string& name, size_t bytes, auto fn, auto arg) {
    bytesOf[name] = bytes;
    benchmark::RegisterBenchmark(name.c_str(), fn, arg)->MinTime(0.5)->Unit(benchmark::kMillisecond);
  };
  const std::pair<const char*, void (*)(benchmark::State&, const std::string*)> parsers[] = {
      {"codec", parseCodec},
      {"codec-reused", parseCodecReused},
      {"rapidjson", parseRapid<rapidjson::kParseDefaultFlags>},
      {"rapidjson-same-work", parseRapid<kRapidSameWork>},
      {"simdjson",
       [](benchmark::State& state, const std::string* text) {
         simdjson::dom::parser parser;
         simdjson::padded_string padded(*text);
         for (auto _ : state) benchmark::DoNotOptimize(parser.parse(padded).value());
       }},
      {"nlohmann", [](benchmark::State& state, const std::string* text) {
         for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(*text));
       }}};
  const std::pair<const char*, void (*)(benchmark::State&, Input*)> writers[] = {
      {"codec", writeCodec},
      {"rapidjson", writeRapid},
      {"simdjson",
       [](benchmark::State& state, Input* in) {
         for (auto _ : state) benchmark::DoNotOptimize(simdjson::to_string(in->simdTree));
       }},
      {"nlohmann", [](benchmark::State& state, Input* in) {
         for (auto _ : state) benchmark::DoNotOptimize(in->nlohmannTree.dump());
       }}};
  for (auto& in : inputs) {
    for (auto [peer, fn] : parsers) add("parse/" + in->name + "/" + peer, in->text.size(), fn, &in->text);
    for (auto [peer, fn] : writers) add("write/" + in->name + "/" + peer, in->text.size(), fn, in.get());
  }
  for (auto& g : generated) {
    const std::string name = "parse/" + g->name + "/codec";
    if (!g->name.ends_with("-50MB")) {
      add(name, g->text.size(), parseCodec, &g->text);
      continue;
    }
    // The two 50 MB inputs are judged against each other: the same number of parses each, so the
    // first one, which meets memory new to the process, weighs the same on both sides (timed to
    // 0.5 s, the slower side would be judged from fewer parses, the first among them).
    bytesOf[name] = g->text.size();
    benchmark::RegisterBenchmark(name.c_str(), parseCodec, &g->text)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
  }
  const size_t appendCounts[] = {10000, 160000};
  for (size_t n : appendCounts) {
    add(
        "append/" + std::to_string(n) + "/codec", 0,
        [](benchmark::State& state, size_t count) {
          for (auto _ : state) {
            base::Value v = JSONCodecDeserializing::mutableObjectFromJSONString("[]");
            auto array = v.as<JCArray>();
            for (size_t i = 0; i < count; ++i) array->addObject(base::Value(static_cast<int64_t>(i)));
            benchmark::DoNotOptimize(array);
          }
        },
        n);
  }

  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  auto seconds = [&](const std::string& name) { return collector.seconds(name); };
  auto rate = [&](const std::string& name) {
    double s = seconds(name);
    return s > 0 ? static_cast<double>(bytesOf[name]) / s / 1e6 : 0.0;
  };

  std::printf("\nMB/s of input (ratio to RapidJSON with its default flags)\n");
  std::printf("%-6s %-13s %15s %15s %9s %19s %15s %15s\n", "op", "file", "codec", "codec-reused", "rapidjson",
              "rapidjson-same-work", "simdjson", "nlohmann");
  for (const char* op : {"parse", "write"}) {
    for (auto& in : inputs) {
      const std::string prefix = std::string(op) + "/" + in->name + "/";
      double rapid = rate(prefix + "rapidjson");
      std::printf(
          "%-6s %-13s %15s %15s %9.0f %19s %15s %15s\n", op, in->name.c_str(),
          cell(rate(prefix + "codec"), rapid).c_str(), cell(rate(prefix + "codec-reused"), rapid).c_str(),
          rapid, cell(rate(prefix + "rapidjson-same-work"), rapid).c_str(),
          cell(rate(prefix + "simdjson"), rapid).c_str(), cell(rate(prefix + "nlohmann"), rapid).c_str());
    }
  }

  std::printf("\nLinear growth: the codec on large inputs\n");
  std::printf("%-18s %10s %10s %10s %12s\n", "input", "bytes", "items", "MB/s", "ns per item");
  for (auto& g : generated) {
    const std::string name = "parse/" + g->name + "/codec";
    double s = seconds(name);
    if (s <= 0) continue;
    std::printf("%-18s %10zu %10zu %10.0f %12.1f\n", g->name.c_str(), g->text.size(), g->items, rate(name),
                s * 1e9 / static_cast<double>(g->items));
  }
  for (size_t n : appendCounts) {
    double s = seconds("append/" + std::to_string(n) + "/codec");
    if (s <= 0) continue;
    std::printf("%-18s %10s %10zu %10s %12.1f\n", ("append-" + std::to_string(n)).c_str(), "-", n, "-",
                s * 1e9 / static_cast<double>(n));
  }

  std::printf("\nHeap held by one parsed tree (times the input size)\n");
  std::printf("%-14s %10s %18s %18s %18s\n", "file", "input", "codec", "rapidjson", "nlohmann");
  std::map<std::string, double> treeRatio;
  for (auto& in : inputs) {
    double size = static_cast<double>(in->text.size());
    size_t codec = treeBytes([&] { return JSONCodecDeserializing::objectFromJSONString(in->text); });
    size_t rapid = treeBytes([&] {
      auto d = std::make_unique<rapidjson::Document>();
      d->Parse(in->text.c_str(), in->text.size());
      return d;
    });
    size_t nl = treeBytes([&] { return nlohmann::json::parse(in->text); });
    treeRatio[in->name] = codec / size;
    std::printf("%-14s %10zu %10zu (%.2fx) %10zu (%.2fx) %10zu (%.2fx)\n", in->name.c_str(), in->text.size(),
                codec, codec / size, rapid, rapid / size, nl, nl / size);
  }

  std::printf("\nTargets\n");
  std::vector<lwbench::TargetLine> lines;
  auto ratio = [&](const std::string& a, const std::string& b) {
    double ra = rate(a), rb = rate(b);
    return ra > 0 && rb > 0 ? ra / rb : 0.0;
  };
  // Every input has its targets, in the same order: one that could not be read misses each of them.
  auto loaded = [&](const std::string& name) -> Input* {
    for (auto& in : inputs)
      if (in->name == name) return in.get();
    return nullptr;
  };
  for (const char* name : kInputNames) {
    Input* input = loaded(name);
    if (!input) {
      lines.push_back({"parse " + std::string(name) + " vs rapidjson", 0, 1.0});
      lines.push_back({"write " + std::string(name) + " vs rapidjson", 0, 1.0});
      lines.push_back({"parse " + std::string(name) + " vs rapidjson-same-work (tables)", 0, 1.0});
      lines.push_back({"tree " + std::string(name) + ": bytes held / input bytes", 0, 3.0, true});
      continue;
    }
    // About 50 MB of input per side and round.
    const int times = std::max(1, static_cast<int>((size_t{50} << 20) / input->text.size()));
    lines.push_back(pairedRounds(
        "parse " + input->name + " vs rapidjson", 1.0, times,
        [input] { benchmark::DoNotOptimize(JSONCodecDeserializing::objectFromJSONString(input->text)); },
        [input] {
          rapidjson::Document d;
          d.Parse(input->text.c_str(), input->text.size());
          benchmark::DoNotOptimize(d);
        }));
    lines.push_back(pairedRounds(
        "write " + input->name + " vs rapidjson", 1.0, times,
        [input] { benchmark::DoNotOptimize(JSONCodecSerializing::JSONString(input->codecTree)); },
        [input] {
          rapidjson::StringBuffer buffer;
          rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
          input->rapidTree.Accept(writer);
          benchmark::DoNotOptimize(buffer.GetString());
        }));
    lines.push_back(
        {"parse " + input->name + " vs rapidjson-same-work (tables)",
         ratio("parse/" + input->name + "/codec", "parse/" + input->name + "/rapidjson-same-work"), 1.0});
    lines.push_back(
        {"tree " + input->name + ": bytes held / input bytes", treeRatio[input->name], 3.0, true});
  }
  for (const char* name : kInputNames)
    lines.push_back(loaded(name)
                        ? coldRounds(name, 1.0)
                        : lwbench::TargetLine{
                              "parse " + std::string(name) + " in a cold-heap process vs rapidjson", 0, 1.0});
  {
    double flat = seconds("parse/flat-array-50MB/codec"), split = seconds("parse/split-array-50MB/codec");
    lines.push_back({"parse 50 MB: flat array time / split into arrays of 1,000",
                     flat > 0 && split > 0 ? flat / split : 0, 3.0, true});
    const double small = seconds("parse/flat-object-1MB/codec"),
                 large = seconds("parse/flat-object-8MB/codec");
    auto itemsOf = [&](const std::string& name) {
      for (auto& g : generated)
        if (g->name == name) return static_cast<double>(g->items);
      return 0.0;
    };
    const double perItemSmall = small / itemsOf("flat-object-1MB"),
                 perItemLarge = large / itemsOf("flat-object-8MB");
    lines.push_back({"parse flat object: time per pair at 8 MB / at 1 MB",
                     small > 0 && large > 0 ? perItemLarge / perItemSmall : 0, 3.0, true});
  }
  int missed = 0;
  for (const auto& line : lines) {
    std::vector<double> r = line.rounds;
    std::sort(r.begin(), r.end());
    std::printf("  %-58s %6.2fx  %s %.1fx  %-6s", line.title.c_str(), line.ratio,
                line.atMost ? "<=" : ">=", line.target, lwbench::targetMet(line) ? "met" : "MISSED");
    if (!r.empty()) std::printf("  rounds %.2f..%.2f over %zu", r.front(), r.back(), r.size());
    std::printf("\n");
    missed += !lwbench::targetMet(line);
  }
  std::printf("%s\n", missed ? "Some targets were missed." : "Every target was met.");
  for (const auto& line : lines) lwbench::printTargetLine(line);
  benchmark::Shutdown();
  return 0;
}
