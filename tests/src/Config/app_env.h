#pragma once
// A throw-away app installation for the Config tests: a sandbox (the app's data) and a keychain
// folder of their own, and hooks to restart the app (re-create the singletons over the same
// files) or reinstall it (delete the sandbox, keep the keychain).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/base/sandbox.h"
#include "platform/base/user_defaults.h"
#include "platform/security/keychain_store.h"
#include "src/Config/SystemManager.h"
#include "src/Config/UUIDUtilites.h"
#include "src/Config/UserManager.h"

class AppEnvTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string base = (std::filesystem::temp_directory_path() / "lw-app-test-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(base.data()));
    root_ = base;
    keychainFolder_ = root_ / "keychain";
    security::KeychainStore::setSharedFolderForTesting(keychainFolder_);
    base::sandbox::setRoot((root_ / "sandbox").string());
    restart();
  }
  void TearDown() override {
    restart();
    base::sandbox::setRoot("");
    security::KeychainStore::setSharedFolderForTesting({});
    std::filesystem::remove_all(root_);
  }

  // A new process over the same files.
  void restart() {
    UserManager::resetSharedManagerForTesting();
    SystemManager::resetSharedManagerForTesting();
    UUIDUtilites::resetForTesting();
    base::UserDefaults::resetStandardUserDefaults();
  }
  // The app deleted and installed again: its data goes, the keychain stays.
  void reinstall() {
    restart();
    std::filesystem::remove_all(root_ / "sandbox");
    base::UserDefaults::resetStandardUserDefaults();
  }

  std::filesystem::path root_;
  std::filesystem::path keychainFolder_;
};
