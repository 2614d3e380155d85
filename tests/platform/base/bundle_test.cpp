/*
 * Checks how the main bundle is chosen and read: with LW_BUNDLE unset it is the repository's
 * resources folder, and with LW_BUNDLE set it is that folder. Each test clears the cached main
 * bundle with setMainBundle(nullptr) before calling mainBundle(), and TearDown clears it again so
 * no later test inherits a bundle or the variable. A Bundle built straight from a folder shows
 * what a missing or unparsable Info.plist yields.
 */
#include "platform/base/bundle.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/files.h"
#include "platform/base/log.h"
#include "tests/support/temp_dir.h"

namespace base {
namespace {

class BundleTest : public ::testing::Test {
 protected:
  // Runs after every test, even a failed one, so a folder set by one test is never read by the
  // next.
  void TearDown() override {
    ::unsetenv("LW_BUNDLE");
    Bundle::setMainBundle(nullptr);
  }
  testsupport::TempDir tmp_{"lw-bundle-test"};
  // Must stay declared after tmp_, since members initialize in declaration order and this reads
  // tmp_.
  const std::string dir_ = tmp_.str();
};

TEST_F(BundleTest, TheRepositoryResourcesAreTheDefaultMainBundle) {
  ::unsetenv("LW_BUNDLE");
  Bundle::setMainBundle(nullptr);
  auto main = Bundle::mainBundle();
  EXPECT_EQ(files::lastPathComponent(main->bundlePath()), "resources");
  EXPECT_EQ(main->bundleIdentifier(), "com.lingwifi.app");
  EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleDisplayName").str(), "小翎WiFi");
  EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleName").str(), "小翎WiFi");
  EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleShortVersionString").str(), "2.0.1");
  EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleVersion").str(), "201");
  EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleExecutable").str(), "phone");
  EXPECT_EQ(main->pathForResource("Info", "plist"), main->bundlePath() + "/Info.plist");
}

TEST_F(BundleTest, LW_BUNDLEChoosesTheFolder) {
  ASSERT_TRUE(files::writeAtomically(
      dir_ + "/Info.plist",
      std::string_view("<plist><dict><key>CFBundleIdentifier</key><string>test.id</string></dict></plist>")));
  ASSERT_TRUE(files::createDirectory(dir_ + "/images"));
  ASSERT_TRUE(files::writeAtomically(dir_ + "/images/logo.png", std::string_view("png")));
  ::setenv("LW_BUNDLE", (dir_ + "/").c_str(), 1);
  Bundle::setMainBundle(nullptr);
  auto b = Bundle::mainBundle();
  EXPECT_EQ(b->bundlePath(), dir_);
  EXPECT_EQ(b->bundleIdentifier(), "test.id");
  // The extension may be given with or without its dot, or left empty when the name already ends
  // with it; all three find the same file.
  EXPECT_EQ(b->pathForResource("images/logo", "png"), dir_ + "/images/logo.png");
  EXPECT_EQ(b->pathForResource("images/logo.png", ""), dir_ + "/images/logo.png");
  EXPECT_EQ(b->pathForResource("images/logo", ".png"), dir_ + "/images/logo.png");
  EXPECT_FALSE(b->pathForResource("images/logo", "jpg"));
  EXPECT_FALSE(b->pathForResource("", "png"));
  // This path leads back into the bundle to a file that exists, yet it is refused, so names that
  // climb out of the folder are rejected whatever they reach.
  EXPECT_FALSE(b->pathForResource("../" + files::lastPathComponent(dir_) + "/Info", "plist"));
  EXPECT_FALSE(b->pathForResource("/etc/passwd", ""));
}

TEST_F(BundleTest, MissingOrBadInfoGivesAnEmptyDictionary) {
  Bundle missing(dir_);
  EXPECT_EQ(missing.infoDictionary()->count(), 0u);
  EXPECT_EQ(missing.bundleIdentifier(), "");

  // Unclosed XML: the reader must fail, log it, and still give an empty dictionary.
  ASSERT_TRUE(files::writeAtomically(dir_ + "/Info.plist", std::string_view("<plist><dict>")));
  LogCapture capture;
  Bundle bad(dir_);
  EXPECT_EQ(bad.infoDictionary()->count(), 0u);
  EXPECT_TRUE(capture.contains("bundle: bad"));
}

}  // namespace
}  // namespace base
