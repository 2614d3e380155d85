// The JSON codec against RapidJSON (DOM, default flags), simdjson (DOM) and nlohmann-json on the
// three standard inputs: parsing into each library's tree, writing compact JSON from a parsed tree,
// and the memory a parsed tree holds. Every rate is input bytes per second, so the ratios are ratios
// of time. A summary table with the ratios to RapidJSON follows the benchmark output.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "src/Libs/JSONCodec/JSONCodec.h"

namespace {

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

std::vector<std::unique_ptr<Input>> loadInputs() {
  std::vector<std::unique_ptr<Input>> inputs;
  for (const char* name : {"twitter", "citm_catalog", "canada"}) {
    std::ifstream file(std::string(LW_DATA_DIR) + "/json/" + name + ".json", std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "missing input %s\n", name);
      continue;
    }
    std::stringstream buffer;
    buffer << file.rdbuf();
    auto in = std::make_unique<Input>();
    in->name = name;
    in->text = buffer.str();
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

void setBytes(benchmark::State& state, const Input& in) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.text.size()));
}

// --- parsing ---

void parseCodec(benchmark::State& state, Input* in) {
  // As the app parses: a new decoder per input.
  for (auto _ : state) benchmark::DoNotOptimize(JSONCodecDeserializing::objectFromJSONString(in->text));
  setBytes(state, *in);
}

void parseCodecReused(benchmark::State& state, Input* in) {
  JSONDecoder decoder;
  for (auto _ : state)
    benchmark::DoNotOptimize(decoder.objectWithUTF8String(in->text.data(), in->text.size()));
  setBytes(state, *in);
}

void parseRapid(benchmark::State& state, Input* in) {
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(in->text.c_str(), in->text.size());
    benchmark::DoNotOptimize(d);
  }
  setBytes(state, *in);
}

void parseSimd(benchmark::State& state, Input* in) {
  simdjson::dom::parser parser;
  for (auto _ : state) benchmark::DoNotOptimize(parser.parse(in->padded).value());
  setBytes(state, *in);
}

void parseNlohmann(benchmark::State& state, Input* in) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(in->text));
  setBytes(state, *in);
}

// --- writing ---

void writeCodec(benchmark::State& state, Input* in) {
  for (auto _ : state) benchmark::DoNotOptimize(JSONCodecSerializing::JSONString(in->codecTree));
  setBytes(state, *in);
}

void writeRapid(benchmark::State& state, Input* in) {
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    in->rapidTree.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  setBytes(state, *in);
}

void writeSimd(benchmark::State& state, Input* in) {
  for (auto _ : state) benchmark::DoNotOptimize(simdjson::to_string(in->simdTree));
  setBytes(state, *in);
}

void writeNlohmann(benchmark::State& state, Input* in) {
  for (auto _ : state) benchmark::DoNotOptimize(in->nlohmannTree.dump());
  setBytes(state, *in);
}

// --- memory of a parsed tree ---

size_t heapInUse() {
  return mallinfo2().uordblks;
}

template <class Parse>
size_t treeBytes(Parse parse) {
  size_t before = heapInUse();
  auto tree = parse();
  size_t after = heapInUse();
  benchmark::DoNotOptimize(tree);
  return after - before;
}

// Keeps every rate for the summary.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates[run.run_name.function_name] = it->second.value / 1e6;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  auto inputs = loadInputs();
  const std::pair<const char*, void (*)(benchmark::State&, Input*)> parsers[] = {
      {"codec", parseCodec},
      {"codec-reused", parseCodecReused},
      {"rapidjson", parseRapid},
      {"simdjson", parseSimd},
      {"nlohmann", parseNlohmann}};
  const std::pair<const char*, void (*)(benchmark::State&, Input*)> writers[] = {
      {"codec", writeCodec}, {"rapidjson", writeRapid}, {"simdjson", writeSimd}, {"nlohmann", writeNlohmann}};
  for (auto& in : inputs) {
    for (auto [peer, fn] : parsers)
      benchmark::RegisterBenchmark(("parse/" + in->name + "/" + peer).c_str(), fn, in.get())->MinTime(0.5);
    for (auto [peer, fn] : writers)
      benchmark::RegisterBenchmark(("write/" + in->name + "/" + peer).c_str(), fn, in.get())->MinTime(0.5);
  }
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  std::printf("\nMB/s of input (ratio to RapidJSON)\n");
  std::printf("%-8s %-14s %16s %16s %10s %16s %16s\n", "op", "file", "codec", "codec-reused", "rapidjson",
              "simdjson", "nlohmann");
  for (const char* op : {"parse", "write"}) {
    for (auto& in : inputs) {
      auto rate = [&](const char* peer) {
        auto it = collector.rates.find(std::string(op) + "/" + in->name + "/" + peer);
        return it == collector.rates.end() ? 0.0 : it->second;
      };
      double rapid = rate("rapidjson");
      auto cell = [&](const char* peer) {
        char buf[32];
        double r = rate(peer);
        if (r == 0) return std::string("-");
        std::snprintf(buf, sizeof buf, "%.0f (%.2fx)", r, rapid > 0 ? r / rapid : 0);
        return std::string(buf);
      };
      std::printf("%-8s %-14s %16s %16s %10.0f %16s %16s\n", op, in->name.c_str(), cell("codec").c_str(),
                  cell("codec-reused").c_str(), rapid, cell("simdjson").c_str(), cell("nlohmann").c_str());
    }
  }

  std::printf("\nHeap held by one parsed tree (times the input size)\n");
  std::printf("%-14s %10s %18s %18s %18s\n", "file", "input", "codec", "rapidjson", "nlohmann");
  for (auto& in : inputs) {
    double size = static_cast<double>(in->text.size());
    size_t codec = treeBytes([&] { return JSONCodecDeserializing::objectFromJSONString(in->text); });
    size_t rapid = treeBytes([&] {
      auto d = std::make_unique<rapidjson::Document>();
      d->Parse(in->text.c_str(), in->text.size());
      return d;
    });
    size_t nl = treeBytes([&] { return nlohmann::json::parse(in->text); });
    std::printf("%-14s %10zu %10zu (%.2fx) %10zu (%.2fx) %10zu (%.2fx)\n", in->name.c_str(), in->text.size(),
                codec, codec / size, rapid, rapid / size, nl, nl / size);
  }
  benchmark::Shutdown();
  return 0;
}
