/*
 * Checks where the shared settings come from and how they read. The lookup order is the
 * LW_SETTINGS file first, then the sandbox's Library/settings.plist, then the bundle's
 * Settings.plist, else an empty dictionary. A file that LW_SETTINGS names but that fails to load
 * is not replaced by another. The tests also cover the size cap and the typed getters. Each case
 * points the sandbox root and main bundle into a temporary directory and drops the shared
 * instance, so the next Settings::shared() searches again; TearDown undoes all of this so no
 * global state leaks into later tests.
 */
#include "platform/base/settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "platform/base/bundle.h"
#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/sandbox.h"
#include "tests/support/temp_dir.h"

namespace base {
namespace {

// The source string tells which file was loaded; the other keys give an integer, a real and an
// array for the getters to read.
std::string settingsFile(const char* source) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>") +
         "<key>source</key><string>" + source + "</string>" +
         "<key>port</key><integer>8080</integer><key>ratio</key><real>0.5</real>" +
         "<key>hosts</key><array><string>a</string></array></dict></plist>";
}

// Each case sets up its own sandbox, bundle and environment, and drops the shared settings.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox::setRoot(dir_ + "/sandbox");
    ASSERT_TRUE(files::createDirectory(dir_ + "/bundle"));
    Bundle::setMainBundle(std::make_shared<Bundle>(dir_ + "/bundle"));
    ::unsetenv("LW_SETTINGS");
    // Settings::shared() caches what it loads, so without this drop a case would see the settings
    // loaded by the one before.
    Settings::setShared(nullptr);
  }
  void TearDown() override {
    ::unsetenv("LW_SETTINGS");
    Settings::setShared(nullptr);
    Bundle::setMainBundle(nullptr);
    sandbox::setRoot("");
  }
  void write(const std::string& path, const std::string& text) {
    // The parent directory is made first because sandbox/Library does not exist until a case
    // writes there.
    ASSERT_TRUE(files::createDirectory(files::stringByDeletingLastPathComponent(path)));
    ASSERT_TRUE(files::writeAtomically(path, text));
  }
  testsupport::TempDir tmp_{"lw-settings-test"};
  // tmp_ is declared before dir_, so it is already built when dir_ is initialised from it.
  const std::string dir_ = tmp_.str();
};

TEST_F(SettingsTest, LookupOrder) {
  std::string env = dir_ + "/env.plist";
  std::string inSandbox = dir_ + "/sandbox/Library/settings.plist";
  std::string inBundle = dir_ + "/bundle/Settings.plist";

  LogCapture capture;
  EXPECT_EQ(Settings::shared()->dictionary().count(), 0u);  // nothing anywhere
  EXPECT_TRUE(capture.contains("no settings file"));

  write(inBundle, settingsFile("bundle"));
  // Each later write goes to a place that ranks higher, and the cache is dropped so the new file
  // is looked up: bundle, then sandbox, then env wins.
  Settings::setShared(nullptr);
  EXPECT_EQ(Settings::shared()->string("source"), "bundle");
  EXPECT_EQ(Settings::shared()->path(), inBundle);

  write(inSandbox, settingsFile("sandbox"));
  Settings::setShared(nullptr);
  EXPECT_EQ(Settings::shared()->string("source"), "sandbox");

  write(env, settingsFile("env"));
  ::setenv("LW_SETTINGS", env.c_str(), 1);
  Settings::setShared(nullptr);
  EXPECT_EQ(Settings::shared()->string("source"), "env");
}

// The bundle file exists, but the named file is missing, so the result is empty rather than the
// bundle's; the log names the path that failed.
TEST_F(SettingsTest, AnAskedForFileThatFailsIsNotReplaced) {
  write(dir_ + "/bundle/Settings.plist", settingsFile("bundle"));
  ::setenv("LW_SETTINGS", (dir_ + "/missing.plist").c_str(), 1);
  LogCapture capture;
  EXPECT_FALSE(Settings::shared()->has("source"));
  EXPECT_TRUE(capture.contains("missing.plist"));

  write(dir_ + "/bad.plist", "<plist><array/></plist>");  // not a dictionary
  ::setenv("LW_SETTINGS", (dir_ + "/bad.plist").c_str(), 1);
  Settings::setShared(nullptr);
  EXPECT_FALSE(Settings::shared()->has("source"));
  EXPECT_TRUE(capture.contains("not a dictionary"));
}

// A settings file is small: an endless device or a huge file is refused by the size limit, without
// reading it all.
TEST_F(SettingsTest, OversizedFilesAreRefusedByTheSizeLimit) {
  // huge.plist is kMaxFileBytes past the limit, while fits.plist is padded to exactly
  // kMaxFileBytes, so a file at the limit loads and one byte more is refused.
  write(dir_ + "/huge.plist", settingsFile("huge") + std::string(Settings::kMaxFileBytes, ' '));
  write(dir_ + "/fits.plist",
        settingsFile("fits") + std::string(Settings::kMaxFileBytes - settingsFile("fits").size(), ' '));
  struct Case {
    std::string path;
    std::string error;  // empty: loads
  } cases[] = {
      {"/dev/zero", "settings file \"/dev/zero\" is larger than 1048576 bytes"},
      {dir_ + "/huge.plist", "settings file \"" + dir_ + "/huge.plist\" is larger than 1048576 bytes"},
      {dir_ + "/fits.plist", ""},
  };
  for (const auto& c : cases) {
    auto settings = Settings::load(c.path);
    EXPECT_EQ(settings.errorDescription(), c.error) << c.path;
    EXPECT_EQ(settings.hasValue(), c.error.empty()) << c.path;
    if (!settings) {
      EXPECT_EQ(settings.error()->domain(), kSettingsErrorDomain);
      EXPECT_EQ(static_cast<SettingsError>(settings.error()->code()), SettingsError::TooLarge);
    }
  }
  // The cap is enforced by files::read itself, which fails with EFBIG once a source gives more
  // than the limit, so /dev/zero is refused after a bounded read.
  ErrorPtr error = files::read("/dev/zero", 10).error();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), EFBIG);
  EXPECT_EQ(files::read(dir_ + "/fits.plist", Settings::kMaxFileBytes)->size(), Settings::kMaxFileBytes);
}

TEST_F(SettingsTest, Readings) {
  write(dir_ + "/s.plist", settingsFile("file"));
  auto loaded = Settings::loadShared(dir_ + "/s.plist");
  ASSERT_TRUE(loaded) << loaded.errorDescription();
  auto s = Settings::shared();
  // string() renders integers and reals as text but gives nothing for an array; value() keeps the
  // type.
  EXPECT_EQ(s->string("port"), "8080");
  EXPECT_EQ(s->value("port").integerValue(), 8080);
  EXPECT_EQ(s->string("ratio"), "0.5");
  EXPECT_FALSE(s->string("hosts"));
  EXPECT_TRUE(s->value("hosts").isArray());
  EXPECT_FALSE(s->has("missing"));
  EXPECT_FALSE(s->string("missing"));
  auto missing = Settings::loadShared(dir_ + "/none.plist");
  ASSERT_FALSE(missing);
  // A missing file keeps the POSIX error, while a plist that does not parse becomes BadFile in the
  // settings domain.
  EXPECT_EQ(missing.error()->domain(), kPOSIXErrorDomain);
  EXPECT_EQ(missing.error()->code(), ENOENT);
  write(dir_ + "/bad.plist", "<plist><dict>");
  auto bad = Settings::load(dir_ + "/bad.plist");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error()->domain(), kSettingsErrorDomain);
  EXPECT_EQ(static_cast<SettingsError>(bad.error()->code()), SettingsError::BadFile);
  // Both failed loads leave the same shared instance in place, compared by pointer.
  EXPECT_EQ(Settings::shared(), s);  // a failed load keeps what was there

  Settings::setShared(std::make_shared<Settings>(Dictionary::create({{"k", "v"}})));
  EXPECT_EQ(Settings::shared()->string("k"), "v");
}

}  // namespace
}  // namespace base
