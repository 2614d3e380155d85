#pragma once
// The app installed in a throw-away sandbox (testsupport::AppSandbox) with the app's own singletons
// as the process state that restart() drops: the base fixture of every test that keeps app data.

#include <gtest/gtest.h>

#include <filesystem>

#include "src/Config/SystemManager.h"
#include "src/Config/UUIDUtilites.h"
#include "src/Config/UserManager.h"
#include "tests/support/app_sandbox.h"

class AppEnvTest : public testing::Test {
 protected:
  // A new process over the same files.
  void restart() { sandbox_.restart(); }
  // The app deleted and installed again: its data goes, the keychain stays.
  void reinstall() { sandbox_.reinstall(); }

  testsupport::AppSandbox sandbox_;
  const std::filesystem::path root_ = sandbox_.root();
};
