// The kit's background tasks against the world's QQ open platform on loopback: the preview download
// (a picture, one at and one past the size limit, no picture, a failure, the time-out), the one-task
// slot, the preview upload and the online-status query.

#include "src/QQApi/QQApiTask.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "platform/base/sandbox.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/ui/image.h"
#include "src/QQApi/QQApi.h"
#include "src/QQApi/QQApiInterface.h"
#include "src/QQApi/QQApiLog.h"
#include "src/QQApi/QQOpenApiUtility.h"
#include "src/QQServices/TCSettingKeys.h"
#include "tests/src/QQApi/qq_env.h"
#include "tests/support/app_sandbox.h"

namespace {

// Keeps every dictionary the online-status task delivers, in order.
class OnlineDelegate : public QQApiInterfaceDelegate {
 public:
  void isOnlineResponse(const std::shared_ptr<base::Dictionary>& response) override {
    answers.push_back(response);
  }
  std::vector<std::shared_ptr<base::Dictionary>> answers;
};

class QQApiTaskTest : public qqtest::QQWorldTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(QQWorldTest::SetUp());
    // The open API and the presence service both point at the world's origin.
    useSettings({
        {kQQOpenApiOriginSetting, origin_},
        {kQQPresenceOriginSetting, origin_},
    });
    // The app is registered with the kit (its callback scheme), as the kit's entries ask.
    QQApiDatastore::instance()->scheme = std::string("QQ05FC5B14");
    // Replaces the tasks' final send, so finished messages land in sent_ instead of the send
    // engine. The 0 it returns is the value the log line "resent the message: 0" shows.
    QQApiTask::setSendMessageFunction([this](const std::shared_ptr<QQApiMessage>& message) {
      sent_.push_back(message);
      return int32_t{0};
    });
  }
  void TearDown() override {
    // The empty function is restored so that no later test sends into this fixture's sent_.
    QQApiTask::setSendMessageFunction({});
    base::resetSharedInstances(base::SharedScope::kApp);
    QQWorldTest::TearDown();
  }

  // Type 7, the QZone type used by the sends here.
  static std::shared_ptr<QQApiMessage> newsWithPreviewURL(const std::string& previewURL) {
    return QQApiMessage::messageWithObject(
        QQApiNewsObject::objectWithPreviewURL("http://news.example/1", "title", "description", previewURL),
        7);
  }
  std::shared_ptr<QQApiMessage> newsWithPreview(const std::string& name) {
    return newsWithPreviewURL(origin_ + hotspot::kQQPreviewPathPrefix + name);
  }
  // Null if the message's object is not a URL object.
  static std::shared_ptr<QQApiURLObject> urlObject(const std::shared_ptr<QQApiMessage>& message) {
    return std::dynamic_pointer_cast<QQApiURLObject>(message->object);
  }
  void waitForSends(size_t count) {
    EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return sent_.size() >= count; }))
        << "sent " << sent_.size() << " times";
  }
  // Reads the whole kit log from the sandbox's documents folder. It gives an empty string if the
  // file is not there.
  static std::string log() {
    std::ifstream in(base::sandbox::documentsPath() + "/" + kQQApiLogFileName);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testsupport::AppSandbox sandbox_;
  std::vector<std::shared_ptr<QQApiMessage>> sent_;
};

TEST_F(QQApiTaskTest, DownloadKeepsOnlyAPictureWithinTheLimitAndResendsOnce) {
  struct Case {
    std::string preview;
    bool kept;
  } cases[] = {
      {hotspot::kPreviewPicture, true},
      {hotspot::kPreviewLimit, true},      // exactly 1,048,576 bytes
      {hotspot::kPreviewLarge, false},     // one byte more: not read to its end, sent without it
      {hotspot::kPreviewNotImage, false},  // a page
      {"missing.png", false},              // 404
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preview);
    sent_.clear();
    auto message = newsWithPreview(c.preview);
    // Each row posts a download task and waits for exactly one send, whether or not the preview
    // was kept.
    QQApiTask::postOnMainThread(std::make_shared<QQApiTaskDownloadURLObjectPreviewData>(message));
    waitForSends(1);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0], message);
    // The message is still associated with a task after the task has resent it.
    EXPECT_TRUE(isAssociatedWithTask(*message));
    auto object = urlObject(message);
    // A preview is kept only for the picture and for the picture exactly at the limit.
    EXPECT_EQ(object->previewImageData.has_value(), c.kept);
    if (c.kept) {
      // The kept bytes are the server's own, byte for byte, and they decode as an image.
      EXPECT_EQ(object->previewImageData->view(), *hotspot::QQOpen::previewBytes(c.preview));
      EXPECT_TRUE(ui::Image::imageWithData(*object->previewImageData));
    }
    // The slot is waited for before the next row, so that each row's task runs at once.
    EXPECT_TRUE(base::RunLoop::main()->spinUntil([] { return !QQApiTask::runningTask(); }));
  }
  // The picture past the limit was fetched once only: it was not retried after being refused.
  EXPECT_EQ(open_.calls(std::string(hotspot::kQQPreviewPathPrefix) + hotspot::kPreviewLarge).size(), 1u);
  EXPECT_NE(log().find("preview task resent the message: 0"), std::string::npos);
}

TEST_F(QQApiTaskTest, DownloadThatFailsOrTimesOutSendsOnceWithoutPreview) {
  base::VirtualClock clock;
  // The time-out: the picture trickles in far slower than the task waits.
  auto slow = newsWithPreview(hotspot::kPreviewSlow);
  // Virtual time at the post, so that the send can be checked to come no earlier than the
  // time-out.
  const double start = base::now();
  QQApiTask::postOnMainThread(std::make_shared<QQApiTaskDownloadURLObjectPreviewData>(slow));
  const std::string slowPath = std::string(hotspot::kQQPreviewPathPrefix) + hotspot::kPreviewSlow;
  // The time-out is measured from a download that has reached the server.
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return open_.calls(slowPath).size() == 1; }));
  // Half a second before the time-out nothing may be sent yet; the remaining 0.5 then reaches it
  // exactly.
  clock.advance(QQApiPreviewTask::kTimeout - 0.5);
  base::RunLoop::main()->spinUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(sent_.empty());
  clock.advance(0.5);
  waitForSends(1);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_GE(base::now() - start, QQApiPreviewTask::kTimeout);
  // A timed-out download leaves no partial preview on the object.
  EXPECT_FALSE(urlObject(slow)->previewImageData);

  // A failure (nothing listens), then a picture: the answer cancels the time-out, so the time-out's
  // date passing sends nothing more.
  auto failing = newsWithPreviewURL("http://127.0.0.1:1/p.png");
  auto good = newsWithPreview(hotspot::kPreviewPicture);
  QQApiTask::postOnMainThread(std::make_shared<QQApiTaskDownloadURLObjectPreviewData>(failing));
  // Posted back to back: the good download waits for the slot until the failure's send frees it.
  QQApiTask::postOnMainThread(std::make_shared<QQApiTaskDownloadURLObjectPreviewData>(good));
  waitForSends(3);
  // Advancing past both downloads' time-outs must not send either message a second time.
  clock.advance(2 * QQApiPreviewTask::kTimeout);
  base::RunLoop::main()->spinUntil([] { return false; }, std::chrono::milliseconds(50));
  ASSERT_EQ(sent_.size(), 3u);
  EXPECT_EQ(sent_[1], failing);
  EXPECT_FALSE(urlObject(failing)->previewImageData);
  EXPECT_EQ(sent_[2], good);
  EXPECT_TRUE(urlObject(good)->previewImageData);
}

TEST_F(QQApiTaskTest, TaskStartedWhileAnotherRunsWaitsForTheSlotAndRuns) {
  auto first = newsWithPreview(hotspot::kPreviewPicture);
  auto second = newsWithPreview(hotspot::kPreviewLimit);
  auto online = std::make_shared<OnlineDelegate>();
  QQApiTask::postOnMainThread(std::make_shared<QQApiTaskDownloadURLObjectPreviewData>(first));
  QQApiTask::postOnMainThread(std::make_shared<QQApiTaskDownloadURLObjectPreviewData>(second));
  // The online-status query takes the same one-task slot as the downloads.
  QQApiTask::postOnMainThread(
      std::make_shared<QQApiTaskGetQQUinOnlineStatues>(std::vector<std::string>{"1"}, online));
  // While the first download runs, the other two wait, so the waiting count reaches 2.
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return QQApiTask::waitingTaskCount() == 2; }));
  // The online answer comes last, after both downloads, so both sends are already there when it is
  // seen.
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return !online->answers.empty(); }));
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0], first);
  // The sends keep the order in which the tasks were posted.
  EXPECT_EQ(sent_[1], second);
  EXPECT_TRUE(urlObject(first)->previewImageData);
  EXPECT_TRUE(urlObject(second)->previewImageData);
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([] { return !QQApiTask::runningTask(); }));
  EXPECT_EQ(QQApiTask::waitingTaskCount(), 0u);
}

TEST_F(QQApiTaskTest, UploadSendsTheScaledPreviewAndTakesTheAnsweredURL) {
  auto picture =
      ui::Image::imageWithData(base::Data(*hotspot::QQOpen::previewBytes(hotspot::kPreviewPicture)));
  ASSERT_TRUE(picture);
  struct Case {
    const char* name;
    std::string answer;
    std::string wantURL;
  } cases[] = {
      {"answered", "", origin_ + hotspot::kQQPreviewPathPrefix + hotspot::kPreviewPicture},
      {"no result.url", R"({"ret":0,"result":{}})", "http://keep.example/p.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    open_.setPreviewUploadAnswer(c.answer.empty() ? std::nullopt : std::optional<std::string>(c.answer));
    auto message = QQApiMessage::messageWithObject(
        QQApiNewsObject::objectWithPreviewURL("http://news.example/1", "t", "d",
                                              std::string("http://keep.example/p.png")),
        7);
    // Preview data is set directly, so the upload runs without a download.
    urlObject(message)->previewImageData =
        base::Data(*hotspot::QQOpen::previewBytes(hotspot::kPreviewPicture));
    QQApiTask::postOnMainThread(std::make_shared<QQApiTaskUploadURLObjectPreviewData>(message));
    waitForSends(1);
    EXPECT_EQ(urlObject(message)->previewImageURL, c.wantURL);
  }
  // One upload per case: two in all.
  auto uploads = open_.calls(hotspot::kQQPreviewUploadPath);
  ASSERT_EQ(uploads.size(), 2u);
  const std::string& body = uploads[0].body;
  EXPECT_NE(body.find("name=\"share_image\""), std::string::npos);
  // The part's bytes are a JPEG of at most 140 x 140.
  const size_t jpeg = body.find("\xFF\xD8\xFF");
  ASSERT_NE(jpeg, std::string::npos);
  auto sentImage = ui::Image::imageWithData(base::Data(body.substr(jpeg)));
  ASSERT_TRUE(sentImage);
  EXPECT_LE(sentImage->pixelWidth(), 140);
  EXPECT_LE(sentImage->pixelHeight(), 140);

  // Data that is no picture is dropped; nothing is uploaded and the message goes without it.
  sent_.clear();
  auto message = QQApiMessage::messageWithObject(
      QQApiNewsObject::objectWithPreviewURL("http://news.example/1", "t", "d",
                                            std::string("http://keep.example/p.png")),
      7);
  // Bytes that do not decode as a picture.
  urlObject(message)->previewImageData = base::Data(std::string("not a picture"));
  QQApiTask::postOnMainThread(std::make_shared<QQApiTaskUploadURLObjectPreviewData>(message));
  waitForSends(1);
  EXPECT_FALSE(urlObject(message)->previewImageData);
  // Still two uploads: the data that is not a picture was never sent.
  EXPECT_EQ(open_.calls(hotspot::kQQPreviewUploadPath).size(), 2u);
}

TEST_F(QQApiTaskTest, OnlineStatusAsksThePresenceServiceAndAnswersTheDelegate) {
  // Only 10001 is online. 10002 and the odd third number are answered as offline.
  open_.setOnline("10001", true);
  auto delegate = std::make_shared<OnlineDelegate>();
  // The third number carries "&" and "=", to show that they are escaped in the query.
  QQApi::getQQUinOnlineStatues({"10001", "10002", "1&Type=2"}, delegate);
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return !delegate->answers.empty(); }));
  ASSERT_EQ(delegate->answers.size(), 1u);
  const auto& answer = *delegate->answers[0];
  // One entry per number asked, the odd one included.
  EXPECT_EQ(answer.count(), 3u);
  EXPECT_EQ(answer.objectForKey("10001")->str(), "YES");
  EXPECT_EQ(answer.objectForKey("10002")->str(), "NO");
  auto calls = open_.calls(hotspot::kQQOnlinePath);
  ASSERT_EQ(calls.size(), 1u);
  // Each number is one field's text: "&" and "=" in one cannot add a field.
  EXPECT_EQ(calls[0].query, "Type=1&10001:10002:1%26Type%3D2:");
  // The raw answer is logged: one part per number, in the order asked.
  EXPECT_NE(log().find("resultStr:pre_state=1;pre_state=0;pre_state=0;"), std::string::npos);
}

TEST_F(QQApiTaskTest, OnlineStatusThatFailsOrAnswersTooMuchReachesNoDelegate) {
  auto delegate = std::make_shared<OnlineDelegate>();
  // One byte more than the task will take as an answer.
  open_.setOnlineAnswer(std::string(QQApiTaskGetQQUinOnlineStatues::kMaxReplyBytes + 1, '1'));
  QQApi::getQQUinOnlineStatues({"10001"}, delegate);
  EXPECT_TRUE(
      base::RunLoop::main()->spinUntil([&] { return open_.calls(hotspot::kQQOnlinePath).size() == 1; }));
  // The oversized answer ends the task without a call to the delegate.
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([] { return !QQApiTask::runningTask(); }));
  // With the server stopped, the second query fails to connect.
  server_->stop();
  QQApi::getQQUinOnlineStatues({"10001"}, delegate);
  base::RunLoop::main()->spinUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([] { return !QQApiTask::runningTask(); }));
  // Neither the oversized answer nor the failure reached the delegate.
  EXPECT_TRUE(delegate->answers.empty());
}

TEST(QQOpenApiUtilityTest, PresenceAnswerMapsNumbersByPosition) {
  const std::vector<std::string> uins = {"1", "2", "3"};
  struct Case {
    const char* text;
    std::map<std::string, std::string> want;
  } cases[] = {
      {"", {}},
      {"pre_state=1", {}},  // one part: nothing
      {"pre_state=1;pre_state=0;", {{"1", "YES"}, {"2", "NO"}}},
      {"pre_state=1;pre_state=0;pre_state=1", {{"1", "YES"}, {"2", "NO"}}},  // the last part is left out
      {"short=1;pre_state=2;pre_state=1;", {{"3", "YES"}}},                  // short part, other value
      {"pre_state=1;pre_state=1;pre_state=1;pre_state=1;x", {{"1", "YES"}, {"2", "YES"}, {"3", "YES"}}},
      {"pre_state=10;pre_state=;", {}},
  };
  // As the table expects, the answer is split at ';' and the part after the last ';' is dropped.
  // Part i answers uins[i]: exactly "pre_state=1" gives YES and "pre_state=0" gives NO. Any other
  // part is skipped, and parts beyond the three numbers are ignored.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = QQOpenApiUtility::dictionaryWithReturnString(c.text, uins);
    std::map<std::string, std::string> have;
    got->enumerate([&](const base::Value& k, const base::Value& v) {
      have[k.str()] = v.str();
      return true;
    });
    EXPECT_EQ(have, c.want);
  }
}

}  // namespace
