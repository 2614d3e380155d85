#pragma once
// The QQ kits' services against the world's QQ open platform on loopback: a fresh sandbox, settings
// naming the platform's server for every QQ host (over TLS, pages_, for those that act or receive a
// token, with the CA of servicesTls_ trusted: derived fixtures serve their own TLS hosts with that
// identity), a fresh policy manager and no analytics hook.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/net/read_stream.h"
#include "src/QQServices/ConfigManager.h"
#include "src/QQServices/TCDataReport.h"
#include "src/QQServices/TCSettingKeys.h"
#include "tests/support/app_sandbox.h"
#include "tests/support/temp_dir.h"
#include "tools/hotspot/http_server.h"
#include "tools/hotspot/qq_open.h"
#include "tools/hotspot/tls_front.h"

class QQServicesTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_ = std::make_unique<testsupport::AppSandbox>();
    server_ = std::make_unique<hotspot::HttpServer>(
        [this](const hotspot::HttpRequest& r) { return open_.handle(r); });
    std::string why;
    ASSERT_TRUE(server_->start(0, &why)) << why;
    const std::string origin = server_->origin();
    auto tls = hotspot::TlsIdentity::make(servicesTlsFolder_.str(), &why);
    ASSERT_TRUE(tls) << why;
    servicesTls_ = *tls;
    ASSERT_TRUE(pagesFront_.start(servicesTls_, server_->port(), &why)) << why;
    pages_ = pagesFront_.origin();
    base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create({
        {kQQOpenApiOriginSetting, pages_},
        {kQQShareOriginSetting, pages_},
        {kQQActionReportOriginSetting, origin},
        {kQQStatsReportOriginSetting, origin},
        {kQQCodeReportOriginSetting, origin},
        {kQQCodeReportDomainSetting, hotspot::kQQCodeReportDomain},
        // The login hosts stay on loopback too.
        {kQQOAuthOriginSetting, pages_},
        {kQQTokenPageOriginSetting, pages_},
        {net::kTLSExtraCAFileSetting, servicesTls_.caFile},
    })));
  }
  void TearDown() override {
    base::resetSharedInstances(base::SharedScope::kApp);
    pagesFront_.stop();
    server_->stop();
    base::Settings::setShared(nullptr);
    sandbox_.reset();
  }

  // Spins the main loop until the platform has seen `count` calls of `path`.
  std::vector<hotspot::QQOpen::Call> waitForCalls(const std::string& path, size_t count) {
    EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return open_.calls(path).size() >= count; }))
        << path << " called " << open_.calls(path).size() << " times";
    return open_.calls(path);
  }

  std::unique_ptr<testsupport::AppSandbox> sandbox_;
  hotspot::QQOpen open_;
  std::unique_ptr<hotspot::HttpServer> server_;
  testsupport::TempDir servicesTlsFolder_{"lw-qq-services-tls"};
  hotspot::TlsIdentity servicesTls_;
  hotspot::TlsFront pagesFront_;
  std::string pages_;
};
