#pragma once
// Shared pieces of the image-loader tests: a private sandbox and cache folder per test, waiting on the
// main run loop with a deadline, and small test pictures.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/runloop.h"
#include "platform/base/sandbox.h"
#include "platform/device/environment.h"
#include "platform/ui/image.h"

namespace webimage_test {

// Runs the main loop until `done` holds; false when `seconds` of real time passed first.
inline bool runMainUntil(const std::function<bool()>& done, double seconds = 30) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    base::RunLoop::main()->runUntil(base::now() + 0.01);
  }
  return true;
}

// A solid-colour picture of w x h pixels.
inline ui::ImagePtr picture(int w, int h, uint32_t argb = 0xFF3366CC) {
  return ui::Image::create(w, h, 1, std::vector<uint32_t>(size_t(w) * h, argb), false);
}

// A sandbox of its own for each test, removed afterwards; the device back to its defaults.
class SandboxTest : public testing::Test {
 protected:
  void SetUp() override {
    device::Environment::shared().reset();
    base::files::createDirectory(root_, true);
    base::sandbox::setRoot(root_);
  }
  void TearDown() override {
    device::Environment::shared().reset();
    base::sandbox::setRoot("");
    base::files::remove(root_);
  }
  std::string cacheFolder() const {
    return base::files::stringByAppendingPathComponent(root_, "cache/ImageCache");
  }

  const std::string root_ = (std::filesystem::temp_directory_path() /
                             ("wiweb_" + std::to_string(getpid()) + "_" +
                              testing::UnitTest::GetInstance()->current_test_info()->name()))
                                .string();
};

}  // namespace webimage_test
