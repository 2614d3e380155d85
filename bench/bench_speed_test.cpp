// The speed test's measurement on the real clock: SpeedUtil downloads "/test.zip" from the hotspot
// world's static host, paced by the host at its fast and at its slow rate, until the test's own
// 10 s cut-off. Reports the paced and the measured K/s and their ratio; a run whose figure is off by
// more than 10 % is an error. (The test suite checks the same on the virtual clock in lock-step.)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "src/app/request/BackendSettings.h"
#include "src/screens/SpeedUtil.h"
#include "tools/hotspot/http_server.h"
#include "tools/hotspot/static_host.h"

namespace {

class LastSpeed : public SpeedUtilDelegate {
 public:
  void updateSpeed(float speed) override { last = speed; }
  void stop() override { stopped = true; }
  float last = 0;
  bool stopped = false;
};

void BM_MeasuredSpeed(benchmark::State& state) {
  const double rate = state.range(0) ? hotspot::StaticHost::kFastRate : hotspot::StaticHost::kSlowRate;
  hotspot::StaticHost host(rate);
  hotspot::HttpServer server([&host](const hotspot::HttpRequest& r) { return host.handle(r); });
  if (!server.start(0)) return state.SkipWithError("cannot listen");
  base::Settings::setShared(
      std::make_shared<base::Settings>(base::Dictionary::create({{kStaticHostURLSetting, server.origin()}})));
  auto loop = base::RunLoop::current();
  double measured = 0;
  for (auto _ : state) {
    auto util = SpeedUtil::create();
    auto delegate = std::make_shared<LastSpeed>();
    util->setDelegate(delegate);
    util->start();
    if (!loop->spinUntil([&] { return delegate->stopped; }, std::chrono::seconds(30), 0.1))
      return state.SkipWithError("the test did not end");
    measured = delegate->last;
  }
  const double paced = rate / 1024;
  state.counters["paced_KBps"] = paced;
  state.counters["measured_KBps"] = measured;
  state.counters["ratio"] = measured / paced;
  if (std::fabs(measured / paced - 1) > 0.1) state.SkipWithError("measured speed off by more than 10 %");
  base::Settings::setShared(nullptr);
}
BENCHMARK(BM_MeasuredSpeed)->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
