#pragma once
// testsupport::AppSandbox: one throw-away installation of the app for a test, with restart and
// reinstall. The one fixture for everything that keeps data between runs of the app.
//
// While it lives, base::sandbox points at <root>/sandbox (documents, caches, user defaults) and the
// keychain store at <root>/keychain, where <root> is a fresh TempDir; both point back to their
// defaults when it goes, and the folder is removed.
//
//   restart()    a new process over the same files: drops every shared instance of the app and
//                its kits (base::resetSharedInstances(SharedScope::kApp): a fresh process has none;
//                the platform's, which the test set up on the phone, stay) and the standard user
//                defaults, so the next use reads everything back from disk; then runs the fixture's
//                `setUpProcess` hook, for what its new process starts with.
//   reinstall()  the app deleted and installed again: restart(), then the sandbox is deleted; the
//                keychain stays, as on the phone.
//   installPackage(infoPlist)  writes <root>/package/Info.plist and makes that folder the main
//                bundle (dropped again when the sandbox goes).
//
// The constructor restarts once (nothing of an earlier test survives) and so does the destructor.
// Main thread only; one AppSandbox at a time.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "tests/support/temp_dir.h"

namespace testsupport {

class AppSandbox {
 public:
  explicit AppSandbox(std::function<void()> setUpProcess = {});
  ~AppSandbox();
  AppSandbox(const AppSandbox&) = delete;
  AppSandbox& operator=(const AppSandbox&) = delete;

  void restart();
  void reinstall();
  // Makes a package folder with this Info.plist text the main bundle; false when it cannot be written.
  [[nodiscard]] bool installPackage(std::string_view infoPlist);

  const std::filesystem::path& root() const { return root_.path(); }
  std::filesystem::path sandboxPath() const { return root() / "sandbox"; }
  std::filesystem::path keychainPath() const { return root() / "keychain"; }
  std::filesystem::path packagePath() const { return root() / "package"; }

 private:
  TempDir root_{"lw-app-sandbox"};
  std::function<void()> setUpProcess_;
  bool packageInstalled_ = false;
};

}  // namespace testsupport
