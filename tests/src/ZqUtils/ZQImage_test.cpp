#include "src/ZqUtils/ZQImage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/runloop.h"
#include "platform/base/strings.h"
#include "platform/ui/context.h"
#include "src/ZqUtils/KKImageCache.h"
#include "tests/platform/ui/lsan_fonts.h"
#include "tests/support/http_test_server.h"

namespace {

using testsupport::HttpTestServer;
using testsupport::ReceivedRequest;

ui::ImagePtr solid(ui::Color c, double w, double h, bool opaque) {
  ui::ImageContext ctx(ui::Size{w, h}, opaque, 1.0);
  ctx.context().setFillColor(c);
  ctx.context().fillRect(ui::Rect(0, 0, w, h));
  return ctx.image();
}

// Runs the main loop (real clock) until `done` or 10 s have passed.
bool runUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    base::RunLoop::main()->runUntil(base::now() + 0.01);
  }
  return true;
}

class WebCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    server.setHandler([this](const ReceivedRequest& r) -> std::string {
      if (r.target == "/red.png") return HttpTestServer::response(200, redPng, {{"Content-Type", "image/png"}});
      if (r.target == "/portal.png")
        return HttpTestServer::response(200, "<html><body>Please log in</body></html>",
                                        {{"Content-Type", "text/html"}});
      if (r.target == "/missing.png") return HttpTestServer::response(404, redPng);
      return HttpTestServer::response(404, "");
    });
  }
  void TearDown() override { files::remove(root); }

  std::string keyOf(const std::string& url) { return cache.obtainFileNameKey(base::percentEscape(url)); }
  // Waits for the refusal line of the URL's download.
  bool waitForRefusal(const std::string& url) {
    return runUntil([&] {
      for (const auto& line : log.lines())
        if (line.find("Image download of " + url) != std::string::npos) return true;
      return false;
    });
  }

  namespace_files_alias:;
  static constexpr auto& files = *"";  // placeholder, replaced below
};

}  // namespace
