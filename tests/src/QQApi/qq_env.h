#pragma once
// What the QQ kit's tests share: pasteboards in a folder of the test's own, the QQ client stand-in
// among the installed apps, and a fixture with the world's QQ open platform on loopback. Main thread
// only.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/settings.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiLog.h"
#include "src/QQApi/QQWebViewKit.h"
#include "src/QQServices/ConfigManager.h"
#include "tests/support/temp_dir.h"
#include "tools/hotspot/http_server.h"
#include "tools/hotspot/qq_open.h"
#include "tools/hotspot/tls_front.h"

namespace qqtest {

// The shared pasteboards, kept in a folder of their own and empty at the start and the end.
class Pasteboards {
 public:
  explicit Pasteboards(const char* folderName) : folder_(folderName) {
    device::Pasteboard::setStorageFolder(folder_.str());
    device::Pasteboard::resetAll();
  }
  ~Pasteboards() {
    device::Pasteboard::setStorageFolder("");
    device::Pasteboard::resetAll();
  }
  Pasteboards(const Pasteboards&) = delete;
  Pasteboards& operator=(const Pasteboards&) = delete;

 private:
  testsupport::TempDir folder_;
};

// The QQ client as an installed app answering `schemes`; one that refuses to open says no to every URL.
inline void installClient(std::vector<std::string> schemes, bool refusesOpen = false) {
  device::InstalledApps::shared().install({"com.loopback.mqq", std::move(schemes), {}, refusesOpen});
}

// A fixture with the world's QQ open platform on 127.0.0.1 (port 0), plain (origin_) and over TLS
// (pages_, with caFile_ the CA to trust, as the world serves the pages that act or receive a token):
// started by SetUp, which derived fixtures call first; TearDown, which they call last, stops it and
// drops the shared settings.
class QQWorldTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<hotspot::HttpServer>(
        [this](const hotspot::HttpRequest& r) { return open_.handle(r); });
    std::string why;
    ASSERT_TRUE(server_->start(0, &why)) << why;
    origin_ = server_->origin();
    auto tls = hotspot::TlsIdentity::make(tlsFolder_.str(), &why);
    ASSERT_TRUE(tls) << why;
    ASSERT_TRUE(front_.start(*tls, server_->port(), &why)) << why;
    pages_ = front_.origin();
    caFile_ = tls->caFile;
    tls_ = *tls;
  }
  void TearDown() override {
    front_.stop();
    if (server_) server_->stop();
    base::Settings::setShared(nullptr);
  }
  // Shared settings of exactly these entries (the kit's hosts, mostly pointed at origin_).
  static void useSettings(std::initializer_list<std::pair<base::Value, base::Value>> entries) {
    base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create(entries)));
  }

  hotspot::QQOpen open_;
  std::unique_ptr<hotspot::HttpServer> server_;
  std::string origin_;
  testsupport::TempDir tlsFolder_{"lw-qq-world-tls"};
  hotspot::TlsFront front_;
  std::string pages_, caFile_;
  hotspot::TlsIdentity tls_;
};

}  // namespace qqtest
