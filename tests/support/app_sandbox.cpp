/*
 * Runs the AppSandbox fixture: it redirects the keychain folder and the sandbox root to folders
 * under its temp root, restarts the app's shared state at creation and at destruction, and puts
 * the defaults back when it goes.
 */
#include "tests/support/app_sandbox.h"

#include <system_error>

#include "platform/base/bundle.h"
#include "platform/base/files.h"
#include "platform/base/sandbox.h"
#include "platform/base/shared_instance.h"
#include "platform/base/user_defaults.h"
#include "platform/security/keychain_store.h"

namespace testsupport {

AppSandbox::AppSandbox(std::function<void()> setUpProcess) : setUpProcess_(std::move(setUpProcess)) {
  // Both redirects happen before the first restart, so the setUpProcess hook already sees the
  // test's folders.
  security::KeychainStore::setSharedFolderForTesting(keychainPath());
  base::sandbox::setRoot(sandboxPath().string());
  restart();
}

AppSandbox::~AppSandbox() {
  restart();
  // Clears the main bundle only if installPackage set one.
  if (packageInstalled_) base::Bundle::setMainBundle(nullptr);
  base::sandbox::setRoot("");
  security::KeychainStore::setSharedFolderForTesting({});
}

void AppSandbox::restart() {
  base::resetSharedInstances(base::SharedScope::kApp);
  base::UserDefaults::resetStandardUserDefaults();
  if (setUpProcess_) setUpProcess_();
}

void AppSandbox::reinstall() {
  restart();
  std::error_code ec;
  // The error_code overload keeps a missing or unremovable folder from throwing.
  std::filesystem::remove_all(sandboxPath(), ec);
}

bool AppSandbox::installPackage(std::string_view infoPlist) {
  std::string folder = packagePath().string();
  if (!base::files::createDirectory(folder)) return false;
  if (!base::files::writeAtomically(folder + "/Info.plist", infoPlist)) return false;
  base::Bundle::setMainBundle(std::make_shared<base::Bundle>(folder));
  packageInstalled_ = true;
  return true;
}

}  // namespace testsupport
