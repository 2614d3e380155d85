#include "tools/hotspot/world.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/base/base64.h"
#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/base/log.h"
#include "platform/base/plist.h"
#include "platform/net/read_stream.h"
#include "platform/security/digest.h"
#include "platform/security/random.h"
#include "src/Analytics/STAWXOSettingKeys.h"
#include "src/Config/SettingKeys.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/wechat/WXApi.h"
#include "src/wechat/WapAuthHandler.h"
#include "tools/common/printable.h"

namespace hotspot {
namespace {

// "127.0.0.1:<port>" of "http://127.0.0.1:<port>".
std::string hostPort(const std::string& origin) {
  size_t at = origin.find("//");
  return at == std::string::npos ? origin : origin.substr(at + 2);
}

// A server on a free loopback port that answers with `handle`; none, and why in `error`, when it
// cannot listen.
std::unique_ptr<HttpServer> listenFor(const std::string& what, HttpServer::Handler handle,
                                      std::string* error) {
  auto server = std::make_unique<HttpServer>(std::move(handle));
  if (std::string why; !server->start(0, &why)) {
    if (error) *error = "cannot listen for " + what + ": " + why;
    return nullptr;
  }
  return server;
}

// `server` over TLS with the world's identity; none, and why in `error`, when the front cannot start.
std::unique_ptr<TlsFront> overTls(const std::string& what, const TlsIdentity& tls, const HttpServer& server,
                                  std::string* error) {
  auto front = std::make_unique<TlsFront>();
  if (std::string why; !front->start(tls, server.port(), &why)) {
    if (error) *error = "cannot serve " + what + " over TLS: " + why;
    return nullptr;
  }
  return front;
}

}  // namespace

std::unique_ptr<World> World::start(const Options& options, std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<World> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  if (options.packageFolder.empty()) return fail("no app package folder given");
  if (options.maxDeviceCount < 0 || options.maxDeviceCount > kMaxDeviceLimit)
    return fail(base::format("the device limit %d is out of range (0 to %d)", options.maxDeviceCount,
                             kMaxDeviceLimit));
  // The world's folders and files are private (0700/0600) whatever the umask: the settings hold the
  // signing keys, the account database the password digests.
  if (auto made = base::files::createDirectory(options.packageFolder); !made)
    return fail("cannot make " + tools::printable(options.packageFolder) + ": " +
                tools::printable(made.errorDescription()));

  auto key = security::testonly::RsaKeyPair::generate(options.rsaBits);
  if (!key) return fail("cannot make an RSA key");
  auto certificate = key->makeSelfSignedCertificate("hotspot back end");
  if (!certificate) return fail("cannot make the certificate");

  // The mission key has the form of the real one: the Base64 text of 162 bytes, 216 characters.
  std::string missionKey = base::base64Encode(security::randomBytes(162));
  std::string paymentKey = base::hexEncode(security::randomBytes(16));

  if (options.scenario == Scenario::DeviceLimit && options.maxDeviceCount < 1)
    return fail("the device-limit scenario needs a device limit of at least 1");
  if (!isMacAddress(options.deviceMac))
    return fail("the device MAC is not a MAC: " + tools::printable(options.deviceMac));

  const std::string folder = options.folder.empty() ? options.packageFolder : options.folder;
  if (auto made = base::files::createDirectory(folder); !made)
    return fail("cannot make " + tools::printable(folder) + ": " + tools::printable(made.errorDescription()));
  // What writes of a world killed midway left here goes at this start.
  base::files::removeStaleTemporaryFiles(folder, false);
  if (folder != options.packageFolder) base::files::removeStaleTemporaryFiles(options.packageFolder, false);
  const std::string accountsPath = (std::filesystem::path(folder) / kAccountsFileName).string();
  if (auto made = base::files::makePrivateFile(accountsPath); !made)
    return fail(tools::printable(made.errorDescription()));
  auto opened = AccountStore::open(accountsPath, 10001);
  if (!opened)
    return fail(base::format("cannot open %@: %@", tools::printable(accountsPath),
                             tools::printable(opened.errorDescription())));
  std::shared_ptr<AccountStore> accounts = opened.releaseValue();

  std::unique_ptr<World> world(new World());
  world->accountsPath_ = accountsPath;
  Backend::Config backendConfig{*key, missionKey, options.maxDeviceCount};
  backendConfig.accountsStartFull = options.scenario == Scenario::DeviceLimit;
  backendConfig.accounts = std::move(accounts);
  world->smsLogPath_ = (std::filesystem::path(folder) / kSmsLogFileName).string();
  backendConfig.smsLogPath = world->smsLogPath_;
  world->backend_ = std::make_unique<Backend>(std::move(backendConfig));
  Backend* backend = world->backend_.get();
  if (!backend->hasAccount(kDemoPhone) && backend->addAccount(kDemoPhone, kDemoPassword, kDemoNick) == 0)
    return fail("cannot add the demo account to " + tools::printable(accountsPath));
  auto listenAs = [&](Role role, HttpServer::Handler handle) {
    auto server = listenFor(base::format("the %s server", roleName(role)), std::move(handle), error);
    if (!server) return false;
    world->servers_[role] = std::move(server);
    return true;
  };
  // The back end's origins receive the app's identity, so the phone reaches them only over TLS, with
  // the world's own identity (the plain ports stay for the world's own tests).
  auto tls = TlsIdentity::make(folder, error);
  if (!tls) return nullptr;
  world->tls_ = *tls;
  for (Role role : kBackendRoles) {
    if (!listenAs(role, [backend, role](const HttpRequest& r) { return backend->handle(role, r); }))
      return nullptr;
    world->fronts_[role] =
        overTls(base::format("the %s server", roleName(role)), world->tls_, *world->servers_[role], error);
    if (!world->fronts_[role]) return nullptr;
  }
  world->gateway_ = std::make_unique<Gateway>(
      *backend,
      Gateway::Config{options.scenario, options.deviceMac, kGatewayId, world->origin(Role::Portal) + "?"});
  Gateway* gateway = world->gateway_.get();
  if (!listenAs(Role::Gateway, [gateway](const HttpRequest& r) { return gateway->handle(r); }))
    return nullptr;
  gateway->setAddress("127.0.0.1", world->port(Role::Gateway));
  if (options.scenario == Scenario::NoInternet) {
    std::string why;
    if (!world->reserveClosedProbePort(&why))
      return fail("cannot hold a closed port for the probe site: " + why);
  } else if (!listenAs(Role::Probe, [gateway](const HttpRequest& r) { return gateway->probe(r); })) {
    return nullptr;
  }
  if (!world->startAnalytics(options, error)) return nullptr;

  // The hosts beside the back end, each on a loopback port of its own, in this order.
  world->staticHost_ = std::make_unique<StaticHost>(options.testFileRate);
  world->wechatOpen_ = std::make_unique<WeChatOpen>(kLoopbackWeChatAppId, kDemoPhone);
  world->qqOpen_ = std::make_unique<QQOpen>();
  world->qqLogin_ = std::make_unique<QQLogin>();
  const struct {
    std::unique_ptr<HttpServer> World::*server;
    const char* what;
    HttpServer::Handler handle;
  } hosts[] = {
      {&World::staticServer_, "the static host",
       [host = world->staticHost_.get()](const HttpRequest& r) { return host->handle(r); }},
      {&World::otherServer_, "the other host",
       [host = world->staticHost_.get()](const HttpRequest& r) { return host->site().handleOther(r); }},
      {&World::wechatOpenServer_, "the WeChat open platform",
       [open = world->wechatOpen_.get()](const HttpRequest& r) { return open->handle(r); }},
      {&World::qqOpenServer_, "the QQ open platform",
       [open = world->qqOpen_.get()](const HttpRequest& r) { return open->handle(r); }},
      {&World::qqLoginServer_, "the QQ login host",
       [login = world->qqLogin_.get()](const HttpRequest& r) { return login->handle(r); }},
  };
  for (const auto& host : hosts)
    if (!((*world).*host.server = listenFor(host.what, host.handle, error))) return nullptr;
  world->staticHost_->site().setOtherOrigin(world->otherServer_->origin());
  // The mobile site's pages are the service's own and receive the app's identity: over TLS.
  world->staticFront_ = overTls("the static host", world->tls_, *world->staticServer_, error);
  if (!world->staticFront_) return nullptr;
  world->qqLoginFront_ = overTls("the QQ login host", world->tls_, *world->qqLoginServer_, error);
  if (!world->qqLoginFront_) return nullptr;
  // The pages that act on the kits or receive a token go over TLS only: a plain-http page is whatever
  // the network makes it.
  world->qqOpenFront_ = overTls("the QQ open platform", world->tls_, *world->qqOpenServer_, error);
  if (!world->qqOpenFront_) return nullptr;
  world->qqOpen_->setPictureOrigin(world->qqOpenServer_->origin());
  world->wechatOpenFront_ =
      overTls("the WeChat open platform", world->tls_, *world->wechatOpenServer_, error);
  if (!world->wechatOpenFront_) return nullptr;
  if (!world->startWeiboOpen(options.packageFolder, error)) return nullptr;
  if (!world->startQQOpenApi(error)) return nullptr;
  backend->setNodeServer("127.0.0.1", world->fronts_[Role::Config]->port());
  backend->setGatewayOrigin(world->origin(Role::Gateway));
  // The advertisements' pictures are public files the image cache fetches without the app's headers.
  backend->setCampaignOrigin(world->plainOrigin(Role::Campaign));

  world->certificatePath_ = (std::filesystem::path(options.packageFolder) / "rsa_public.der").string();
  if (auto written = base::files::writeAtomically(world->certificatePath_, certificate->der); !written)
    return fail(tools::printable(written.errorDescription()));

  if (!world->writeSettings(options, missionKey, paymentKey, error)) return nullptr;
  return world;
}

bool World::writeSettings(const Options& options, const std::string& missionKey,
                          const std::string& paymentKey, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  settings_ = base::Dictionary::create({
      {kAccountsBaseURLSetting, origin(Role::Accounts)},
      {kPortalBaseURLSetting, origin(Role::Portal) + "/api"},
      {kCampaignBaseURLSetting, origin(Role::Campaign)},
      {kConfigServerURLSetting, origin(Role::Config) + "/api2/network/get_cfgserver"},
      {kProbeURLSetting, origin(Role::Probe)},
      {kStaticHostURLSetting, staticOrigin()},
      {kPortalEntryPrefixSetting, gateway_->config().portalEntryPrefix},
      {kReachabilityProbeHostSetting, "127.0.0.1"},
      {kPaymentCallbackURLSetting, origin(Role::Accounts) + "/api2/order/update/normal"},
      {kPaymentProxyNodeSetting, "loopback-node-1"},
      {kSTAWXOReportOriginSetting, analyticsOrigin()},
      {kSTAWXOReportKeySetting, kAnalyticsReportKey},
      // The app registers with WeChat under this id at launch, which starts its usage analytics.
      {kWeChatAppIdSetting, kLoopbackWeChatAppId},
      {kQQAppIdSetting, kLoopbackQQAppId},
      {kWeiboAppKeySetting, kLoopbackWeiboAppKey},
      {kWeChatMerchantIdSetting, kLoopbackWeChatMerchantId},
      {kWeChatPrepayIdSetting, kLoopbackWeChatPrepayId},
      // The client's store page (getWXAppInstallUrl) names the static host, which has no such page.
      {kWXAppStoreHostSetting, hostPort(staticOrigin())},
      {kMissionSignKeySetting, missionKey},
      {kPaymentSignKeySetting, paymentKey},
      // The mobile site on the static host over TLS; the service's own hosts receive the app's identity.
      {kMobileSiteURLSetting, siteOrigin()},
      {kMemberBaseURLSetting, siteOrigin()},
      {kServiceHostsSetting,
       base::Array::create({base::Value(siteOrigin()), base::Value(origin(Role::Campaign)),
                            base::Value(origin(Role::Portal))})},
      {kCustomerServicePhoneSetting, kServicePhone},
      // The shares' download page and logo, and the invitations' registration page, on the static host.
      {kShareDownloadURLSetting, staticOrigin() + "/dl"},
      {kShareLogoURLSetting, staticOrigin() + "/logo.png"},
      {kWeiboRedirectURISetting, staticOrigin() + "/weibo/callback"},
      {kRegisterBaseURLSetting, staticOrigin()},
      {kWeChatPublicAccountSetting, kPublicAccount},
      // The open platform's web authorisation pages, for a phone without the WeChat client, over TLS.
      {kWXOpenBaseURLSetting, wechatOpenOrigin()},
      // The QQ open platform's report services; the policy and share-limit CGIs, the browser share's
      // pages and the upload bridge over TLS.
      {kQQOpenApiOriginSetting, qqPagesOrigin()},
      {kQQShareOriginSetting, qqPagesOrigin()},
      {kQQActionReportOriginSetting, qqOpenOrigin()},
      {kQQStatsReportOriginSetting, qqOpenOrigin()},
      {kQQCodeReportOriginSetting, qqOpenOrigin()},
      {kQQCodeReportDomainSetting, kQQCodeReportDomain},
      // The presence service of the online-status query.
      {kQQPresenceOriginSetting, qqOpenOrigin()},
      // The QQ kits' web pages: the share pages, their authorisation host (the host of every
      // web-share result) and the error pages, on the same server over TLS.
      {kQQWebWidgetOriginSetting, qqPagesOrigin()},
      {kQQAuthHostSetting, hostPort(qqPagesOrigin())},
      {kQQWebHostSetting, hostPort(qqPagesOrigin())},
      // Vendor hosts over TLS: the phone trusts the world's CA.
      {net::kTLSExtraCAFileSetting, tls_.caFile},
      // The QQ login pages, the open-id query and the token page, over TLS.
      {kQQOAuthOriginSetting, qqLoginOrigin()},
      {kQQTokenPageOriginSetting, qqLoginOrigin()},
      {kWeiboOpenApiURLSetting, weiboOpenOrigin() + "/"},
      {kWeiboKeyHashSetting, kLoopbackWeiboKeyHash},
      // The SMS log-in's agreement pages.
      {kWeiboTermsOriginSetting, weiboOpenOrigin()},
      {kWeiboPrivacyOriginSetting, weiboOpenOrigin()},
      // The statistics upload's signing salt, which the world checks with.
      {kWeiboStatisticsSaltSetting, kLoopbackWeiboStatisticsSalt},
      // The QQ Open API host over TLS (its calls, the cloud store's and microblog CGIs).
      {kQQGraphOriginSetting, qqOpenApiOrigin()},
      {kQQMobileOpenApiOriginSetting, qqOpenApiOrigin()},
  });
  settingsPath_ = options.settingsPath.empty()
                      ? (std::filesystem::path(options.packageFolder) / "Settings.plist").string()
                      : options.settingsPath;
  auto bytes = base::plist::writeXML(base::Value(settings_));
  if (!bytes) return fail("cannot write the settings: " + tools::printable(bytes.errorDescription()));
  if (auto parent = std::filesystem::path(settingsPath_).parent_path(); !parent.empty())
    (void)base::files::createDirectory(parent.string());
  if (auto written = base::files::writeAtomically(settingsPath_, *bytes); !written)
    return fail(tools::printable(written.errorDescription()));
  return true;
}

bool World::startWeiboOpen(const std::string& packageFolder, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  auto key = security::testonly::RsaKeyPair::generate(1024);
  if (!key) return fail("cannot make the fingerprint key");
  auto certificate = key->makeSelfSignedCertificate("weibo fingerprint");
  if (!certificate) return fail("cannot make the fingerprint certificate");
  const auto others = std::filesystem::path(packageFolder) / "WeiboSDK.bundle" / "others";
  if (auto made = base::files::createDirectory(others.string()); !made)
    return fail(tools::printable(made.errorDescription()));
  if (auto written = base::files::writeAtomically((others / "mfp.cer").string(), certificate->der); !written)
    return fail(tools::printable(written.errorDescription()));
  WeiboOpen::Config weiboConfig{kLoopbackWeiboAppKey, kLoopbackBundleId, kLoopbackWeiboKeyHash, *key,
                                kLoopbackWeiboStatisticsSalt};
  // The SMS log-in: the kit's signing salt and the phone's SMS inbox.
  weiboConfig.signSalt = kWeiboDefaultSignSalt;
  weiboConfig.smsInboxPath = smsLogPath_;
  weiboOpen_ = std::make_unique<WeiboOpen>(std::move(weiboConfig));
  // The Open API calls and pages first; what they do not know goes to the install-id fetch.
  weiboApi_ = std::make_unique<WeiboApi>(WeiboApi::Config{kLoopbackWeiboAppKey, kWeiboDefaultSignSalt});
  weiboPages_ = std::make_unique<WeiboPages>(
      WeiboPages::Config{kLoopbackWeiboAppKey, kLoopbackBundleId, kLoopbackWeiboKeyHash}, *weiboApi_);
  weiboInvite_ = std::make_unique<WeiboInvite>(
      WeiboInvite::Config{kLoopbackWeiboAppKey, kLoopbackBundleId, kLoopbackWeiboKeyHash}, *weiboApi_);
  weiboWidgets_ = std::make_unique<WeiboWidgets>(kLoopbackWeiboAppKey, *weiboApi_);
  weiboOpenServer_ = listenFor(
      "the Weibo host",
      [open = weiboOpen_.get(), api = weiboApi_.get(), pages = weiboPages_.get(), invite = weiboInvite_.get(),
       widgets = weiboWidgets_.get()](const HttpRequest& r) {
        if (HttpResponse answer; invite->handle(r, &answer)) return answer;
        // The statistics upload belongs to the install-id host, whose other paths the calls and pages
        // do not know.
        if (r.path != kWeiboStatisticsPath) {
          if (HttpResponse answer; api->handle(r, &answer) || pages->handle(r, &answer)) return answer;
          if (HttpResponse answer; widgets->handle(r, &answer)) return answer;
        }
        return open->handle(r);
      },
      error);
  if (!weiboOpenServer_) return false;
  weiboOpenFront_ = overTls("the Weibo host", tls_, *weiboOpenServer_, error);
  return weiboOpenFront_ != nullptr;
}

bool World::startQQOpenApi(std::string* error) {
  qqOpenApi_ = std::make_unique<QQOpenApi>(kLoopbackQQAppId);
  qqOpenApiServer_ = listenFor(
      "the QQ Open API host", [open = qqOpenApi_.get()](const HttpRequest& r) { return open->handle(r); },
      error);
  if (!qqOpenApiServer_) return false;
  qqStorageServer_ = listenFor(
      "the QQ Open API host",
      [open = qqOpenApi_.get()](const HttpRequest& r) { return open->handleStorage(r); }, error);
  if (!qqStorageServer_) return false;
  qqOpenApi_->setStorageAddress("127.0.0.1", qqStorageServer_->port());
  qqOpenApiFront_ = overTls("the QQ Open API host", tls_, *qqOpenApiServer_, error);
  return qqOpenApiFront_ != nullptr;
}

World::~World() {
  stop();
}

bool World::startAnalytics(const Options& options, std::string* error) {
  const std::string folder = options.folder.empty() ? options.packageFolder : options.folder;
  std::string path = options.analyticsDatabase.empty()
                         ? (std::filesystem::path(folder) / "analytics-collector.db").string()
                         : options.analyticsDatabase;
  if (auto made = base::files::makePrivateFile(path); !made) {
    if (error) *error = made.errorDescription();
    return false;
  }
  analytics_ = AnalyticsCollector::open(path, kAnalyticsReportKey, error);
  if (!analytics_) return false;
  analyticsServer_ = listenFor(
      "the analytics collector",
      [collector = analytics_.get()](const HttpRequest& r) { return collector->handle(r); }, error);
  return analyticsServer_ != nullptr;
}

void World::stop() {
  if (analytics_) analytics_->setSlow(false);
  if (analyticsServer_) analyticsServer_->stop();
  for (auto& [role, front] : fronts_) front->stop();
  for (auto& [role, server] : servers_) server->stop();
  if (staticFront_) staticFront_->stop();
  if (staticServer_) staticServer_->stop();
  if (otherServer_) otherServer_->stop();
  if (wechatOpenFront_) wechatOpenFront_->stop();
  if (wechatOpenServer_) wechatOpenServer_->stop();
  if (qqOpenFront_) qqOpenFront_->stop();
  if (qqOpenServer_) qqOpenServer_->stop();
  if (qqLoginFront_) qqLoginFront_->stop();
  if (qqLoginServer_) qqLoginServer_->stop();
  if (weiboOpenFront_) weiboOpenFront_->stop();
  if (weiboOpenServer_) weiboOpenServer_->stop();
  if (qqOpenApiFront_) qqOpenApiFront_->stop();
  if (qqOpenApiServer_) qqOpenApiServer_->stop();
  if (qqStorageServer_) qqStorageServer_->stop();
  if (closedProbeFd_ >= 0) ::close(closedProbeFd_);
  closedProbeFd_ = -1;
}

bool World::reserveClosedProbePort(std::string* why) {
  // Bound, so that nothing else takes the port while the world runs; never listening, so that a
  // connection attempt is answered with a reset (connection refused).
  closedProbeFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (closedProbeFd_ < 0 || ::bind(closedProbeFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(closedProbeFd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  closedProbePort_ = ntohs(addr.sin_port);
  return true;
}

int World::port(Role role) const {
  if (role == Role::Probe && closedProbeFd_ >= 0) return closedProbePort_;
  auto it = servers_.find(role);
  return it == servers_.end() ? 0 : it->second->port();
}

std::string World::origin(Role role) const {
  if (auto it = fronts_.find(role); it != fronts_.end()) return it->second->origin();
  return plainOrigin(role);
}

std::string World::plainOrigin(Role role) const {
  return base::format("http://127.0.0.1:%d", port(role));
}

std::string World::siteOrigin() const {
  return staticFront_ ? staticFront_->origin() : std::string();
}

std::string World::staticOrigin() const {
  return staticServer_ ? staticServer_->origin() : std::string();
}

std::string World::setting(const char* key) const {
  const base::Value* v = settings_->objectForKey(std::string_view(key));
  return v ? v->str() : std::string();
}

}  // namespace hotspot
