#pragma once
// Shared pieces of the image-loader tests: a throw-away app sandbox per test, waiting on the main run
// loop with a deadline, and small test pictures.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/base/files.h"
#include "platform/base/runloop.h"
#include "platform/device/environment.h"
#include "platform/ui/image.h"
#include "tests/support/app_sandbox.h"

namespace webimage_test {

// Runs the main loop until `done` holds; false when `seconds` of real time passed first.
inline bool runMainUntil(const std::function<bool()>& done, double seconds = 30) {
  return base::RunLoop::main()->spinUntil(done, std::chrono::duration<double>(seconds));
}

// A solid-colour picture of w x h pixels.
inline ui::ImagePtr picture(int w, int h, uint32_t argb = 0xFF3366CC) {
  return ui::Image::create(w, h, 1, std::vector<uint32_t>(size_t(w) * h, argb), false);
}

// A sandbox of its own for each test; the device back to its defaults.
class SandboxTest : public testing::Test {
 protected:
  void SetUp() override {
    device::Environment::shared().reset();
    sandbox_.emplace();
  }
  void TearDown() override {
    device::Environment::shared().reset();
    sandbox_.reset();
  }
  std::string cacheFolder() const { return (sandbox_->root() / "cache/ImageCache").string(); }

  std::optional<testsupport::AppSandbox> sandbox_;
};

}  // namespace webimage_test
