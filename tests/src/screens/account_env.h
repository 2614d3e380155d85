#pragma once
// The account screens on the test phone, pushed on a navigation stack in a window, against a scripted
// accounts and portal server on loopback. Each path answers what the test put in `replies` (HTTP 404
// when nothing). The log-in call is read like the real service reads it: its "encryptkey" is
// decrypted with the test's RSA key (whose certificate is the package's "rsa_public.der"), its plain
// text kept, and its reply's session made as setSession chose: good (encrypted with the call's key),
// short, undecryptable or missing. Waits run the main loop on the virtual clock, which stands still
// while a request is on its way; every wait has a real-time deadline.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/base64.h"
#include "platform/base/bundle.h"
#include "platform/base/files.h"
#include "platform/net/read_stream.h"
#include "platform/security/aes.h"
#include "platform/ui/navigation_controller.h"
#include "src/app/request/BackendSettings.h"
#include "tests/src/app/base/shell_env.h"
#include "tests/support/http_test_server.h"
#include "tests/support/keys/rsa_test_keys.h"
#include "tests/support/test_ca.h"
#include "tools/hotspot/form.h"
#include "tools/phone/player.h"

namespace accounttest {

inline constexpr const char* kLoginPath = "/v2/api/user/login";
inline constexpr const char* kInfoPath = "/v2/api/user/info";
inline constexpr const char* kValidPath = "/v2/api/user/valid";
inline constexpr const char* kSignupPath = "/v2/api/user/mobile_signup";
inline constexpr const char* kResetPath = "/v2/api/user/reset";
inline constexpr const char* kSyncPath = "/api/client/synclogin";
// What a good log-in reply's session decrypts to: 32 characters and some the app drops.
inline constexpr const char* kSession = "0123456789abcdef0123456789abcdef";

enum class Session { Good, Short, Undecryptable, Missing };

struct Reply {
  int status = 200;
  std::string body;
};
// The connection cut once the request passed: no answer at all.
inline Reply cut() {
  return {0, ""};
}
inline Reply json(int status, const std::string& message = "", const std::string& data = "") {
  std::string body = "{\"status\":" + std::to_string(status);
  if (!message.empty()) body += ",\"message\":\"" + message + "\"";
  if (!data.empty()) body += ",\"data\":" + data;
  return {200, body + "}"};
}

// One RSA key for the whole test program: making one is slow under the sanitizers.
inline const security::testonly::RsaKeyPair& testKey() {
  static const auto key = security::testonly::RsaKeyPair::generate(1024);
  return *key;
}

class AccountTest : public ShellEnvTest {
 protected:
  void SetUp() override {
    ShellEnvTest::SetUp();
    const auto package = root_ / "package";
    std::filesystem::create_directories(package);
    auto certificate = testKey().makeSelfSignedCertificate("accounts");
    ASSERT_TRUE(certificate);
    ASSERT_TRUE(base::files::writeAtomically((package / "rsa_public.der").string(), certificate->der));
    base::Bundle::setMainBundle(std::make_shared<base::Bundle>(package.string()));
    server_.setHandler([this](const testsupport::ReceivedRequest& r) { return answer(r); });
    base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create({
        {kAccountsBaseURLSetting, server_.url("").c_str()},
        {kPortalBaseURLSetting, server_.url("/api").c_str()},
        {net::kTLSExtraCAFileSetting, testsupport::TestCA::shared().caFile()},
    })));
    reply(kSyncPath, json(200));
  }
  void TearDown() override {
    window_.reset();
    nav_.reset();
    base::Bundle::setMainBundle(nullptr);
    ShellEnvTest::TearDown();
  }

  void reply(const std::string& path, Reply r) {
    std::lock_guard lock(mu_);
    replies_[path] = std::move(r);
  }
  void clearReply(const std::string& path) {
    std::lock_guard lock(mu_);
    replies_.erase(path);
  }
  // The scripted log-in reply answers from now on, with this session.
  void setSession(Session s) {
    std::lock_guard lock(mu_);
    replies_.erase(kLoginPath);
    session_ = s;
  }
  // The decrypted plain texts of the encrypted calls, oldest first.
  std::vector<std::string> plainTexts(const std::string& path) {
    std::lock_guard lock(mu_);
    return plain_[path];
  }
  size_t requestsTo(const std::string& path) const {
    size_t n = 0;
    for (auto& r : server_.requests())
      if (r.target.substr(0, r.target.find('?')) == path) ++n;
    return n;
  }
  std::string lastTarget(const std::string& path) const {
    std::string target;
    for (auto& r : server_.requests())
      if (r.target.substr(0, r.target.find('?')) == path) target = r.target;
    return target;
  }

  // A root screen, then `vc` pushed on top of it, in a visible window.
  template <class VC>
  std::shared_ptr<VC> show(std::shared_ptr<VC> vc) {
    root_vc_ = std::make_shared<ui::ViewController>();
    nav_ = ui::NavigationController::create(root_vc_);
    nav_->setNavigationBarHidden(true);
    window_ = ui::Window::create();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    nav_->pushViewController(vc, false);
    driver_.runPending();
    return vc;
  }
  std::shared_ptr<ui::ViewController> top() const { return nav_->topViewController(); }
  bool onRoot() const { return nav_->viewControllers().size() == 1; }

  bool runUntil(const std::function<bool()>& done, double realSeconds = 20) {
    return phone::runUntil(driver_, done, realSeconds);
  }
  // `seconds` of virtual time, then until no request is on its way.
  void runFor(double seconds) { ASSERT_TRUE(phone::runFor(driver_, seconds, 20)); }
  // Taps a button and lets what it sends be answered (push animations end too).
  void tap(int tag) {
    ASSERT_TRUE(driver_.tapTag(tag)) << "no view with tag " << tag;
    runFor(0.5);
  }
  void type(const std::shared_ptr<ui::TextField>& field, const std::string& text) {
    field->setText("");
    driver_.type(*field, text);
  }
  // The newest toast's text; empty when none shows.
  std::string toast() const {
    auto all = driver_.toasts();
    return all.empty() ? std::string() : all.back();
  }

  std::shared_ptr<ui::ViewController> root_vc_;
  std::shared_ptr<ui::NavigationController> nav_;
  std::shared_ptr<ui::Window> window_;

 private:
  std::string answer(const testsupport::ReceivedRequest& r) {
    std::lock_guard lock(mu_);
    const std::string path = r.target.substr(0, r.target.find('?'));
    if (path == kLoginPath || path == kSignupPath || path == kResetPath) {
      auto form = hotspot::parseForm(r.body);
      auto key =
          testKey().decrypt(base::base64Decode(hotspot::field(form, "encryptkey").value_or("")).value_or(""));
      auto keyBytes = base::base64Decode(key.value_or(""));
      auto cipher = base::base64Decode(hotspot::field(form, "data").value_or(""));
      auto plain = keyBytes && cipher ? security::aes128EcbDecrypt(*cipher, *keyBytes) : std::nullopt;
      plain_[path].push_back(plain.value_or("(undecryptable)"));
      if (path == kLoginPath && !replies_.count(path)) return loginReply(keyBytes.value_or(""));
    }
    auto it = replies_.find(path);
    if (it == replies_.end()) return testsupport::HttpTestServer::response(404, "{}");
    if (it->second.status == 0) return "";  // cut
    return testsupport::HttpTestServer::response(it->second.status, it->second.body,
                                                 {{"Content-Type", "application/json; charset=utf-8"}});
  }
  std::string loginReply(const std::string& keyBytes) {
    std::string data = R"({"sid":"sid-1","uid":7,"mobile":"13800138000")";
    auto encrypted = [&](const std::string& text) {
      return base::base64Encode(security::aes128EcbEncrypt(text, keyBytes).value_or(""));
    };
    switch (session_) {
      case Session::Good:
        data += R"(,"session":")" + encrypted(std::string(kSession) + "-padding") + "\"";
        break;
      case Session::Short:
        data += R"(,"session":")" + encrypted("0123456789") + "\"";
        break;
      case Session::Undecryptable:
        data += R"(,"session":"AAAAnot-a-cipher")";
        break;
      case Session::Missing:
        break;
    }
    return testsupport::HttpTestServer::response(200, R"({"status":200,"success":true,"data":)" + data + "}}",
                                                 {{"Content-Type", "application/json; charset=utf-8"}});
  }

  std::mutex mu_;
  std::map<std::string, Reply> replies_;
  std::map<std::string, std::vector<std::string>> plain_;
  Session session_ = Session::Good;

 protected:
  // Last, so it stops (and no request is answered any more) before the replies above are gone.
  // Over TLS with the test CA's identity: the back end's calls carry the identity headers only so.
  testsupport::HttpTestServer server_{testsupport::HttpTestServer::TLS{
      testsupport::TestCA::shared().serverCertFile(), testsupport::TestCA::shared().serverKeyFile()}};
};

}  // namespace accounttest
