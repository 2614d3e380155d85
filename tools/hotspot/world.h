#pragma once
// hotspot::World: the loopback hotspot world the app runs against: the service's back end on its
// own origins (accounts, portal client, campaign, configuration server, each served over TLS with the
// world's own identity, as the vendor hosts are: they receive the app's identity), the hotspot's captive
// gateway and the public probe site behind it, each an HttpServer on 127.0.0.1 with a port the
// system picks. The phone is one device whose Wi-Fi MAC the world is told (Options::deviceMac;
// the phone's device::Environment must give the same); the scenario decides what the gateway does
// to it (see gateway.h). In the NoInternet scenario the probe site's port is held bound but not
// listening, so a connection to it is refused.
//
// Starting it makes a fresh RSA key and a self-signed certificate over it, writes the certificate
// as "rsa_public.der" into the app package folder it is given, makes the signing keys, and writes
// the settings file the app reads (an XML property list) with the base URLs of its servers, the
// probe site, the portal entry prefix ("portal_entry_prefix": the portal's origin followed by "?",
// what a WeChat hotspot's redirect begins with) and the keys. Point the app at that file with
// LW_SETTINGS (or use the package's "Settings.plist", the default path).
//
// It also runs the service's static host (static_host.h), which serves the speed test's file paced
// at Options::testFileRate; its origin is the "static_host_url" setting. The static host also serves
// the service's mobile site (mobile_site.h) over TLS: that origin (siteOrigin()) is the
// "mobile_site_url" and the "member_base_url" setting, and a second server (otherOrigin()) plays
// another host the site links to. The "service_hosts" setting lists the service's own origins, all
// https (not the other host's).
//
// The WeChat open platform's web authorisation pages (wechat_open.h) have a server of their own; its
// origin is the "wechat_open_base_url" setting.
//
// The QQ open platform's policy, share-limit and report services (qq_open.h) share a server; every QQ
// host setting of the app names it: its TLS origin (qqPagesOrigin()) for the pages and CGIs that act or
// receive a token (the open API, share, web-widget, authorisation and web hosts), its plain origin for
// the reports.
//
// The QQ Open API host (qq_openapi.h) is served over TLS: its origin is the "qq_graph_origin" and
// the "qq_mobile_open_api_origin" setting; its cloud store's storage server listens on plain HTTP,
// named only by the tickets the host hands out.
//
// Vendor hosts served over TLS (tls_front.h) have a certificate from the world's own CA, made at each
// start in the world's folder; the "tls_extra_ca_file" setting names the CA file, so the phone
// verifies them as usual. The Weibo Open API host (weibo_open.h) is one: its origin (with "/") is the
// "weibo_open_api_url" setting, and the world writes the certificate of its fingerprint key into the
// package as "WeiboSDK.bundle/others/mfp.cer".
//
// The world's folder (Options::folder, else the package folder) holds "accounts.sqlite", the
// accounts of the back end: an account registered on the phone survives a restart of the world. A
// world whose store lacks the demo account (kDemoPhone / kDemoPassword) adds it. "sms.log" there is
// the phone's SMS inbox: each code the back end "sends" is appended as "<mobile> <code>".
//
// Usable in-process (tests) and by the `hotspot` command. Stopping (or destroying) the world stops
// every server; the files stay.

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "platform/base/collections.h"
#include "tools/hotspot/analytics_collector.h"
#include "tools/hotspot/backend.h"
#include "tools/hotspot/gateway.h"
#include "tools/hotspot/http_server.h"
#include "tools/hotspot/qq_login.h"
#include "tools/hotspot/qq_open.h"
#include "tools/hotspot/qq_openapi.h"
#include "tools/hotspot/static_host.h"
#include "tools/hotspot/tls_front.h"
#include "tools/hotspot/wechat_open.h"
#include "tools/hotspot/weibo_api.h"
#include "tools/hotspot/weibo_invite.h"
#include "tools/hotspot/weibo_open.h"
#include "tools/hotspot/weibo_pages.h"
#include "tools/hotspot/weibo_widgets.h"

namespace hotspot {

// How far a client's clock may be from the world's for every host to take its signed or stamped calls:
// the narrowest of the hosts' windows (the back end's nonces, the Weibo hosts' timestamps).
inline constexpr double kAcceptedClockSkewSeconds =
    std::min(static_cast<double>(kNonceWindowMillis) / 1000, WeiboOpen::kTimestampSkew);

// The phone's Wi-Fi MAC when none is given: the default en0 link address of device::Environment.
inline constexpr const char* kDefaultDeviceMac = "02:00:00:00:00:01";
// The WeChat app id the settings give the app.
inline constexpr const char* kLoopbackWeChatAppId = "wx1f2e3d4c5b6a7980";
// The other kits' ids and the payment's merchant and prepay ids the settings give the app: the kits
// register with them at launch; nothing in the world answers them.
inline constexpr const char* kLoopbackQQAppId = "1104528960";
inline constexpr const char* kLoopbackWeiboAppKey = "3197422786";
// The app package's bundle identifier and the Weibo key hash the settings give the app.
inline constexpr const char* kLoopbackBundleId = "com.lingwifi.app";
inline constexpr const char* kLoopbackWeiboKeyHash = "6c3f0a9d2b7e4815a0c9e3d7f1b2a4c8";
// The statistics salt the settings give the app and the world signs with (not the shipped default, so
// an app that ignored the setting would be refused).
inline constexpr const char* kLoopbackWeiboStatisticsSalt = "q4w8e2r6t0y3u7i1";
inline constexpr const char* kLoopbackWeChatMerchantId = "1900000109";
inline constexpr const char* kLoopbackWeChatPrepayId = "wx201412101630480281750c890475924233";
// The "gw_id" of the world's gateway.
inline constexpr const char* kGatewayId = "loopback-gw-1";
// The demo account every world has, and the file of the accounts in the world's folder.
inline constexpr const char* kDemoPhone = "13800138000";
inline constexpr const char* kDemoPassword = "123456";
inline constexpr const char* kDemoNick = "演示用户";
inline constexpr const char* kAccountsFileName = "accounts.sqlite";
// The phone's SMS inbox in the world's folder: one "<mobile> <code>" line per code sent.
inline constexpr const char* kSmsLogFileName = "sms.log";
// The service's customer-service number and WeChat public-account id the settings give the app.
inline constexpr const char* kServicePhone = "4008001234";
inline constexpr const char* kPublicAccount = "lingwifi";

// The roles of the back end's own origins, which the phone reaches over TLS.
inline constexpr Role kBackendRoles[] = {Role::Accounts, Role::Portal, Role::Campaign, Role::Config};

class World {
 public:
  // The largest device limit: every account of the device-limit scenario starts with that many
  // devices online.
  static constexpr int kMaxDeviceLimit = 1000;

  struct Options {
    // The app package folder that receives "rsa_public.der" (made when missing).
    std::string packageFolder;
    // Where the settings file goes; empty: "<packageFolder>/Settings.plist".
    std::string settingsPath;
    // The limit of devices online per account; 0: none. At least 1 in the DeviceLimit scenario; at
    // most kMaxDeviceLimit.
    int maxDeviceCount = 3;
    int rsaBits = 1024;
    Scenario scenario = Scenario::Gateway;
    std::string deviceMac = kDefaultDeviceMac;
    // The pace of the static host's speed-test file, bytes per second.
    double testFileRate = StaticHost::kFastRate;
    // The folder of the world's lasting state; empty: the package folder.
    std::string folder = {};
    // The analytics collector's database; empty: "<folder>/analytics-collector.db".
    std::string analyticsDatabase = {};
  };

  // nullptr and the reason in *error when a key, a file or a listener cannot be made, or the
  // options do not fit together.
  static std::unique_ptr<World> start(const Options& options, std::string* error = nullptr);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  void stop();

  Backend& backend() { return *backend_; }
  Gateway& gateway() { return *gateway_; }
  // The analytics service's report endpoint (its origin is in the settings file).
  AnalyticsCollector& analytics() { return *analytics_; }
  std::string analyticsOrigin() const {
    return analyticsServer_ ? analyticsServer_->origin() : std::string();
  }
  StaticHost& staticHost() { return *staticHost_; }
  // "http://127.0.0.1:<port>" of the static host.
  std::string staticOrigin() const;
  // "https://127.0.0.1:<port>" of the static host's service pages (the mobile site).
  std::string siteOrigin() const;
  // The mobile site's page requests (served by the static host and the other host).
  MobileSite& mobileSite() { return staticHost_->site(); }
  // "http://127.0.0.1:<port>" of the other host.
  std::string otherOrigin() const { return otherServer_ ? otherServer_->origin() : std::string(); }
  // The WeChat open platform's authorisation pages and their origin.
  WeChatOpen& wechatOpen() { return *wechatOpen_; }
  // Its pages take the user's SMS code and end in a sign-in code: over TLS ("https://127.0.0.1:<port>").
  std::string wechatOpenOrigin() const {
    return wechatOpenFront_ ? wechatOpenFront_->origin() : std::string();
  }
  // The QQ open platform's services and their plain origin (the policy, statistics, report and
  // presence services), and the same server over TLS for what acts or receives a token: the share
  // pages, the share-limit CGI and the upload bridge, the authorisation and web hosts.
  QQOpen& qqOpen() { return *qqOpen_; }
  std::string qqOpenOrigin() const { return qqOpenServer_ ? qqOpenServer_->origin() : std::string(); }
  std::string qqPagesOrigin() const { return qqOpenFront_ ? qqOpenFront_->origin() : std::string(); }
  // The QQ Open API host, its TLS origin and the storage server's plain origin.
  QQOpenApi& qqOpenApi() { return *qqOpenApi_; }
  std::string qqOpenApiOrigin() const { return qqOpenApiFront_ ? qqOpenApiFront_->origin() : std::string(); }
  std::string qqStorageOrigin() const {
    return qqStorageServer_ ? qqStorageServer_->origin() : std::string();
  }
  // The Weibo Open API host and its TLS origin ("https://127.0.0.1:<port>").
  // The QQ login pages and open-id query, over TLS (qq_login.h).
  QQLogin& qqLogin() { return *qqLogin_; }
  std::string qqLoginOrigin() const { return qqLoginFront_ ? qqLoginFront_->origin() : std::string(); }
  WeiboOpen& weiboOpen() { return *weiboOpen_; }
  // The Open API calls and the kit's web pages on the same host (weibo_api.h).
  WeiboApi& weiboApi() { return *weiboApi_; }
  WeiboPages& weiboPages() { return *weiboPages_; }
  // The invitation pages on the same host (weibo_invite.h).
  WeiboInvite& weiboInvite() { return *weiboInvite_; }
  // The follow and comment widget pages on the same host (weibo_widgets.h).
  WeiboWidgets& weiboWidgets() { return *weiboWidgets_; }
  std::string weiboOpenOrigin() const { return weiboOpenFront_ ? weiboOpenFront_->origin() : std::string(); }
  // The world's CA certificate (PEM), which the settings tell the phone to trust.
  const std::string& tlsCAFile() const { return tls_.caFile; }
  // The world's CA and server certificate, for a TLS origin a test puts in front of a role.
  const TlsIdentity& tlsIdentity() const { return tls_; }
  Scenario scenario() const { return gateway_->config().scenario; }
  const std::string& deviceMac() const { return gateway_->config().deviceMac; }
  // The port of a role's own plain server (in the NoInternet scenario, the probe site's closed port);
  // a back-end role's TLS origin relays to it.
  int port(Role role) const;
  // The origin the phone is given for a role: "https://127.0.0.1:<port>" of the TLS front for the
  // back-end roles (kBackendRoles), "http://127.0.0.1:<port>" of the server for the others.
  std::string origin(Role role) const;
  // "http://127.0.0.1:<port>" of a role's own plain server (the back end's public pictures).
  std::string plainOrigin(Role role) const;
  const std::string& settingsPath() const { return settingsPath_; }
  const std::string& certificatePath() const { return certificatePath_; }
  const std::string& accountsPath() const { return accountsPath_; }
  const std::string& smsLogPath() const { return smsLogPath_; }
  // What was written to the settings file.
  const std::shared_ptr<base::Dictionary>& settings() const { return settings_; }
  std::string setting(const char* key) const;

 private:
  World() = default;
  bool reserveClosedProbePort(std::string* why);
  bool startAnalytics(const Options& options, std::string* error);
  // The settings file that points the app at this world's hosts, and settings_ with what it holds.
  bool writeSettings(const Options& options, const std::string& missionKey, const std::string& paymentKey,
                     std::string* error);

  std::unique_ptr<Backend> backend_;
  std::unique_ptr<Gateway> gateway_;
  std::unique_ptr<AnalyticsCollector> analytics_;
  std::unique_ptr<HttpServer> analyticsServer_;
  std::map<Role, std::unique_ptr<HttpServer>> servers_;
  std::map<Role, std::unique_ptr<TlsFront>> fronts_;  // the back-end roles' TLS origins
  std::unique_ptr<StaticHost> staticHost_;
  std::unique_ptr<HttpServer> staticServer_;
  std::unique_ptr<TlsFront> staticFront_;
  std::unique_ptr<HttpServer> otherServer_;
  std::unique_ptr<WeChatOpen> wechatOpen_;
  std::unique_ptr<HttpServer> wechatOpenServer_;
  std::unique_ptr<TlsFront> wechatOpenFront_;
  std::unique_ptr<QQOpen> qqOpen_;
  std::unique_ptr<HttpServer> qqOpenServer_;
  std::unique_ptr<TlsFront> qqOpenFront_;
  bool startWeiboOpen(const std::string& packageFolder, std::string* error);
  bool startQQOpenApi(std::string* error);
  std::unique_ptr<QQOpenApi> qqOpenApi_;
  std::unique_ptr<HttpServer> qqOpenApiServer_;
  std::unique_ptr<TlsFront> qqOpenApiFront_;
  std::unique_ptr<HttpServer> qqStorageServer_;
  TlsIdentity tls_;
  std::unique_ptr<QQLogin> qqLogin_;
  std::unique_ptr<HttpServer> qqLoginServer_;
  std::unique_ptr<TlsFront> qqLoginFront_;
  std::unique_ptr<WeiboOpen> weiboOpen_;
  std::unique_ptr<WeiboApi> weiboApi_;
  std::unique_ptr<WeiboPages> weiboPages_;
  std::unique_ptr<WeiboInvite> weiboInvite_;
  std::unique_ptr<WeiboWidgets> weiboWidgets_;
  std::unique_ptr<HttpServer> weiboOpenServer_;
  std::unique_ptr<TlsFront> weiboOpenFront_;
  int closedProbeFd_ = -1;  // NoInternet: bound, never listening
  int closedProbePort_ = 0;
  std::string settingsPath_, certificatePath_, accountsPath_, smsLogPath_;
  std::shared_ptr<base::Dictionary> settings_;
};

}  // namespace hotspot
