// QQApiInterface::handleOpenURL: what each URL the client opens in the app hands the delegate, and
// that a URL carrying no message, or a malformed one, reaches no delegate.

#include "src/QQApi/QQApiInterface.h"

#include <gtest/gtest.h>

#include "platform/base/base64.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "src/QQApi/QQApi.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiLog.h"
#include "src/QQApi/QQApiMessageUtil.h"
#include "tests/src/QQApi/qq_env.h"
#include "tests/support/app_sandbox.h"

namespace {

constexpr const char* kApp = "QQ05FC5B14://";

struct Recorder : QQApiInterfaceDelegate {
  void onReq(const std::shared_ptr<QQBaseReq>& req) override { reqs.push_back(req); }
  void onResp(const std::shared_ptr<QQBaseResp>& resp) override { resps.push_back(resp); }
  std::vector<std::shared_ptr<QQBaseReq>> reqs;
  std::vector<std::shared_ptr<QQBaseResp>> resps;
};

class QQApiInterfaceTest : public testing::Test {
 protected:
  void SetUp() override {
    QQApiDatastore::resetForTesting();
    QQApiDatastore::instance()->scheme = "QQ05FC5B14";
    QQApiDatastore::instance()->appId = "100424468";
    qqtest::installClient({"mqq", "mqqapi"});
  }
  void TearDown() override {
    device::InstalledApps::shared().reset();
    QQApiDatastore::resetForTesting();
    sandbox_.reset();
  }

  // A file shared to a friend through the client, whose answer the kit then waits for.
  static void shareAFile() {
    auto file = QQApiExtendObject::objectWithData(base::Data(std::string("bytes")), std::nullopt, "t", "d");
    ASSERT_EQ(
        QQApi::sendMessage(QQApiMessage::messageWithObject(file, QQApiMessageTypeSendMessageToQQRequest)),
        QQApiSendResultSent);
  }

  qqtest::Pasteboards pasteboards_{"lw-qq-interface-pasteboards"};
  std::unique_ptr<testsupport::AppSandbox> sandbox_ = std::make_unique<testsupport::AppSandbox>();
  std::shared_ptr<Recorder> delegate_ = std::make_shared<Recorder>();
};

TEST_F(QQApiInterfaceTest, AnswersToASharedFileReachOnResp) {
  struct Case {
    std::string query;
    const char* result;
    const char* description;
    std::optional<std::string> extend;
  } cases[] = {
      {"error=0", "0", "", std::nullopt},
      {"source=qq&error=-4&error_description=" + base::base64Encode("用户取消"), "-4", "用户取消",
       std::nullopt},
      {"error=-5&error_extend_info=" + base::base64Encode("x"), "-5", "", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    shareAFile();
    delegate_->resps.clear();
    EXPECT_TRUE(QQApiInterface::handleOpenURL(std::string(kApp) + "response_from_qq?" + c.query, delegate_));
    ASSERT_EQ(delegate_->resps.size(), 1u);
    auto resp = std::dynamic_pointer_cast<SendMessageToQQResp>(delegate_->resps[0]);
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->type, 2);
    EXPECT_EQ(resp->result, c.result);
    EXPECT_EQ(resp->errorDescription, c.description);
    EXPECT_EQ(resp->extendInfo, c.extend);
  }
  EXPECT_TRUE(delegate_->reqs.empty());
  // Without a delegate the answer is still the kit's.
  shareAFile();
  EXPECT_TRUE(QQApiInterface::handleOpenURL(std::string(kApp) + "response_from_qq?error=0", nullptr));
}

TEST_F(QQApiInterfaceTest, AnAnswerNoShareWaitsForReachesNoDelegate) {
  const std::string answer = std::string(kApp) + "response_from_qq?source=qq&error=0";
  const std::string webResult =
      "rezevaz100424468://openmobile.rezevaz.com/?#action=shareToQQ&result=complete"
      "&response=%7B%22ret%22%3A0%7D";
  // Nothing sent.
  EXPECT_FALSE(QQApiInterface::handleOpenURL(answer, delegate_));
  // One share, two answers: the first is its answer, the second nobody's.
  shareAFile();
  EXPECT_TRUE(QQApiInterface::handleOpenURL(answer, delegate_));
  EXPECT_FALSE(QQApiInterface::handleOpenURL(answer, delegate_));
  // A web share's result does not answer a share that went to the client, nor the other way round.
  shareAFile();
  EXPECT_FALSE(QQApiInterface::handleOpenURL(webResult, delegate_));
  EXPECT_TRUE(QQApiInterface::handleOpenURL(answer, delegate_));
  EXPECT_EQ(delegate_->resps.size(), 2u);
  // A share the client could not be opened with waits for no answer.
  qqtest::installClient({"mqq", "mqqapi"}, /*refusesOpen=*/true);
  auto file = QQApiExtendObject::objectWithData(base::Data(std::string("bytes")), std::nullopt, "t", "d");
  EXPECT_EQ(QQApi::sendMessage(QQApiMessage::messageWithObject(file, QQApiMessageTypeSendMessageToQQRequest)),
            QQApiSendResultFailed);
  EXPECT_FALSE(QQApiInterface::handleOpenURL(answer, delegate_));
  EXPECT_EQ(delegate_->resps.size(), 2u);
  EXPECT_TRUE(delegate_->reqs.empty());
}

TEST_F(QQApiInterfaceTest, AShowRequestFromAnyAppNeverHandsBackTheAppsOwnSharedData) {
  // The app's last share left its file and preview for the client, who has not taken them yet.
  auto image = QQApiExtendObject::objectWithData<QQApiImageObject>(
      base::Data(std::string("the app's picture")), base::Data(std::string("the app's preview")), "t", "d");
  ASSERT_TRUE(QQApiMessageUtil::URLWithMessage(QQApiMessage::messageWithObject(image)));
  ASSERT_TRUE(QQApiDatastore::getApiLargeData());
  const std::string view = std::string(kApp) + "request_from_qq/view?src_type=qq&file_type=";
  for (const char* kind : {"img", "image", "file", "news"}) {
    SCOPED_TRACE(kind);
    delegate_->reqs.clear();
    EXPECT_TRUE(QQApiInterface::handleOpenURL(view + kind + "&url=" + base::base64Encode("http://x.test/"),
                                              delegate_));
    ASSERT_EQ(delegate_->reqs.size(), 1u);
    auto show = std::dynamic_pointer_cast<ShowMessageFromQQReq>(delegate_->reqs[0]);
    ASSERT_TRUE(show && show->message);
    if (auto extend = std::dynamic_pointer_cast<QQApiExtendObject>(show->message)) {
      EXPECT_FALSE(extend->data);
      EXPECT_FALSE(extend->previewImageData);
    }
    if (auto link = std::dynamic_pointer_cast<QQApiURLObject>(show->message)) {
      EXPECT_FALSE(link->previewImageData);
    }
  }
  // Common content builds nothing from the app's own data.
  delegate_->reqs.clear();
  EXPECT_TRUE(QQApiInterface::handleOpenURL(view + "common", delegate_));
  ASSERT_EQ(delegate_->reqs.size(), 1u);
  EXPECT_FALSE(std::dynamic_pointer_cast<ShowMessageFromQQReq>(delegate_->reqs[0])->message);

  // What the client leaves for the app is read.
  QQObjectPasteboard(kQQApiLargeDataPasteboard)
      .setObject(base::Value::fromDictionary(base::Dictionary::create(
          {{"file_data", base::Value(base::Data(std::string("from the client")))}})));
  delegate_->reqs.clear();
  EXPECT_TRUE(QQApiInterface::handleOpenURL(view + "img", delegate_));
  ASSERT_EQ(delegate_->reqs.size(), 1u);
  auto show = std::dynamic_pointer_cast<ShowMessageFromQQReq>(delegate_->reqs[0]);
  ASSERT_TRUE(show);
  auto got = std::dynamic_pointer_cast<QQApiImageObject>(show->message);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, base::Data(std::string("from the client")));
}

TEST_F(QQApiInterfaceTest, RequestsReachOnReq) {
  EXPECT_TRUE(QQApiInterface::handleOpenURL(std::string(kApp) + "request_from_qq/pick?src=qq", delegate_));
  EXPECT_TRUE(QQApiInterface::handleOpenURL(
      std::string(kApp) + "request_from_qq/view?file_type=text&file_data=" + base::base64Encode("看这个") +
          "&title=" + base::base64Encode("标题"),
      delegate_));
  ASSERT_EQ(delegate_->reqs.size(), 2u);
  auto pick = std::dynamic_pointer_cast<GetMessageFromQQReq>(delegate_->reqs[0]);
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->type, 0);
  auto view = std::dynamic_pointer_cast<ShowMessageFromQQReq>(delegate_->reqs[1]);
  ASSERT_TRUE(view);
  auto text = std::dynamic_pointer_cast<QQApiTextObject>(view->message);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text, "看这个");
  EXPECT_EQ(text->title, "标题");
  EXPECT_TRUE(delegate_->resps.empty());
}

TEST_F(QQApiInterfaceTest, URLsWithoutAMessageReachNoDelegate) {
  const std::string urls[] = {
      std::string(kApp) + "request_from_qq/pick",           // no query item
      std::string(kApp) + "request_from_qq/pick?",          //
      std::string(kApp) + "request_from_qq/send?x=1",       // unknown path
      std::string(kApp) + "unknown_host?error=0",           // unknown host
      std::string(kApp) + "response_from_qq#?error=0",      // the query is in the fragment
      std::string(kApp) + "response_from_qq?error=%E0%80",  // escaped bytes that are not UTF-8
      std::string(kApp) + "response_from_qq?error=%2",      // a cut escape
      std::string(kApp) + "response_from_qq?error=<0>",     // no URL
      "",
      "response_from_qq?error=0",
  };
  for (const auto& url : urls) {
    EXPECT_FALSE(QQApiInterface::handleOpenURL(url, delegate_)) << url;
  }
  EXPECT_TRUE(delegate_->reqs.empty());
  EXPECT_TRUE(delegate_->resps.empty());
}

// A set-up refused after a good one leaves nothing of the good one standing: the URL entry then takes
// neither the answer to a share the good set-up sent nor a request another app opens the app with.
TEST_F(QQApiInterfaceTest, AfterARefusedSetUpTheURLEntryTakesNothing) {
  shareAFile();
  QQApi::clearRegistration();  // what a refused set-up does
  ASSERT_FALSE(QQApi::isRegistered());
  EXPECT_FALSE(
      QQApiInterface::handleOpenURL(std::string(kApp) + "response_from_qq?source=qq&error=0", delegate_));
  EXPECT_FALSE(QQApiInterface::handleOpenURL(std::string(kApp) + "request_from_qq/pick?src=qq", delegate_));
  EXPECT_TRUE(delegate_->resps.empty());
  EXPECT_TRUE(delegate_->reqs.empty());
}

}  // namespace
