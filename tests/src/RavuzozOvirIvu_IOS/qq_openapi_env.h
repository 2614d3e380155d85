/*
 * Starts two HTTP servers that both dispatch into one api_ object: apiServer_ for the API itself
 * and storage_ for its storage. It tells api_ the storage server's port and puts a TLS front
 * before apiServer_. Then it replaces the shared settings with origins that route every QQ host to
 * these servers or to the inherited pages_ and server_. It builds the facade on the recorder and
 * starts each test with a token session. skeySession switches the same facade to the skey form,
 * and waitForReplies spins the main run loop until the recorder holds enough replies.
 */
#pragma once
// The QQ services' fixture plus the world's Open API host over TLS (a CA made for the test, trusted
// through the settings) and its storage server, and a login facade with a session of the world's
// user, whose session delegate records every Open API reply.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/net/read_stream.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazOAuth.h"
#include "tests/src/QQServices/qq_services_env.h"
#include "tests/support/temp_dir.h"
#include "tools/hotspot/qq_openapi.h"
#include "tools/hotspot/tls_front.h"

// Both api_ and the facade are built with this id.
inline constexpr const char* kOpenApiAppId = "1104528960";

// Records the replies by the name of the delegate method that got them.
class OpenApiRecorder : public RezevazSessionDelegate {
 public:
// Each use defines an override that stores the method's own name, made by #name, with its reply,
// so a test can tell which callback fired and in what order; the macro is undefined right after
// its last use.
#define LW_RECORD(name)                                       \
  void name(const std::shared_ptr<APIResponse>& r) override { \
    replies.emplace_back(#name, r);                           \
  }
  LW_RECORD(getUserInfoResponse)
  LW_RECORD(getListAlbumResponse)
  LW_RECORD(getListPhotoResponse)
  LW_RECORD(addShareResponse)
  LW_RECORD(uploadPicResponse)
  LW_RECORD(addAlbumResponse)
  LW_RECORD(addOneBlogResponse)
  LW_RECORD(checkPageFansResponse)
  LW_RECORD(addTopicResponse)
  LW_RECORD(getVipInfoResponse)
  LW_RECORD(getVipRichInfoResponse)
  LW_RECORD(matchNickTipsResponse)
  LW_RECORD(getIntimateFriendsResponse)
  LW_RECORD(setUserHeadpicResponse)
#undef LW_RECORD
  void rezevazOAuthDidSendBodyData(RezevazOAuth&, long long, long long total, long long expected,
                                   const base::Value&) override {
    // Keeps the running total and the expected size of each progress call; the middle argument is
    // dropped.
    progress.emplace_back(total, expected);
  }
  // Keeps the list passed on each ask and returns incrAuthAnswer, which stays empty unless a test
  // sets it.
  std::optional<bool> rezevazNeedPerformIncrAuth(RezevazOAuth*, const std::vector<std::string>& p) override {
    incrAuthAsked.push_back(p);
    return incrAuthAnswer;
  }

  // Replies in arrival order; waitForReplies counts these.
  std::vector<std::pair<std::string, std::shared_ptr<APIResponse>>> replies;
  std::vector<std::pair<long long, long long>> progress;
  // Counts the asks and returns reAuthAnswer, which is empty unless a test sets it.
  std::optional<bool> rezevazNeedPerformReAuth(RezevazOAuth*) override {
    ++reAuthAsked;
    return reAuthAnswer;
  }

  std::vector<std::vector<std::string>> incrAuthAsked;
  std::optional<bool> incrAuthAnswer;
  int reAuthAsked = 0;
  std::optional<bool> reAuthAnswer;
};

class QQOpenApiTest : public QQServicesTest {
 protected:
  void SetUp() override {
    QQServicesTest::SetUp();
    std::string why;
    const hotspot::TlsIdentity* tls = &servicesTls_;
    apiServer_ = std::make_unique<hotspot::HttpServer>(
        [this](const hotspot::HttpRequest& r) { return api_.handle(r); });
    storage_ = std::make_unique<hotspot::HttpServer>(
        [this](const hotspot::HttpRequest& r) { return api_.handleStorage(r); });
    // Port 0 lets the system choose free ports; port() reads back the ones chosen.
    ASSERT_TRUE(apiServer_->start(0, &why)) << why;
    ASSERT_TRUE(storage_->start(0, &why)) << why;
    // Gives api_ the storage server's address, which is only known once storage_ has started.
    api_.setStorageAddress("127.0.0.1", storage_->port());
    // The front serves TLS with the services' identity and forwards to apiServer_'s port.
    ASSERT_TRUE(front_.start(*tls, apiServer_->port(), &why)) << why;
    const std::string origin = server_->origin();
    // The whole shared dictionary is replaced: page, share, OAuth and token origins go to pages_,
    // report origins go to the plain server_, Graph and mobile Open API go to the TLS front, and
    // the CA file lets clients trust that front's certificate.
    base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create({
        {kQQOpenApiOriginSetting, pages_},
        {kQQShareOriginSetting, pages_},
        {kQQActionReportOriginSetting, origin},
        {kQQStatsReportOriginSetting, origin},
        {kQQCodeReportOriginSetting, origin},
        {kQQCodeReportDomainSetting, hotspot::kQQCodeReportDomain},
        {kQQOAuthOriginSetting, pages_},
        {kQQTokenPageOriginSetting, pages_},
        {kQQGraphOriginSetting, front_.origin()},
        {kQQMobileOpenApiOriginSetting, front_.origin()},
        {net::kTLSExtraCAFileSetting, tls->caFile},
    })));
    recorder_ = std::make_shared<OpenApiRecorder>();
    oauth_ = RezevazOAuth::initWithAppId(kOpenApiAppId, recorder_);
    tokenSession();
  }
  void TearDown() override {
    // The facade is released before the servers it talks to are stopped.
    oauth_.reset();
    front_.stop();
    apiServer_->stop();
    storage_->stop();
    QQServicesTest::TearDown();
  }

  void tokenSession() {
    // Skey and uin are cleared first, so the session carries only the token form; skeySession does
    // the reverse.
    oauth_->session().setSkey(std::nullopt);
    oauth_->session().setUin(std::nullopt);
    oauth_->session().setAccessToken(hotspot::kQQLoopbackAccessToken);
    oauth_->session().setOpenId(hotspot::kQQLoopbackOpenId);
    // The expiration is 3600 past base::now(), so the token has not expired when a test starts.
    oauth_->session().setExpirationDate(base::now() + 3600);
  }
  void skeySession() {
    oauth_->session().setAccessToken(std::nullopt);
    oauth_->session().setOpenId(std::nullopt);
    oauth_->session().setExpirationDate(std::nullopt);
    oauth_->session().setSkey(hotspot::kQQLoopbackSkey);
    oauth_->session().setUin(hotspot::kQQLoopbackUin);
  }
  // Spins until the delegate has `count` replies.
  bool waitForReplies(size_t count) {
    return base::RunLoop::main()->spinUntil([&] { return recorder_->replies.size() >= count; });
  }

  hotspot::QQOpenApi api_{kOpenApiAppId};
  std::unique_ptr<hotspot::HttpServer> apiServer_, storage_;
  hotspot::TlsFront front_;
  std::shared_ptr<OpenApiRecorder> recorder_;
  std::shared_ptr<RezevazOAuth> oauth_;
};
