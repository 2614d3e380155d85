// TCAPIRequest: its state word (single use, cancel against answer from another thread), the map and
// its user-data entry, the reply merge, the parameter classes, and the declarative classes' set-up
// (path and method from the class name, the three declaration errors).
#include "src/QQServices/TCAPIRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/exception.h"
#include "platform/base/runloop.h"
#include "src/QQServices/APIBase.h"
#include "src/QQServices/CGIParamsWrap.h"
#include "tests/src/RavuzozOvirIvu_IOS/qq_openapi_env.h"

namespace {

class Recorder : public TCAPIRequestDelegate {
 public:
  void cgiRequestDidResponse(TCAPIRequest&, const std::shared_ptr<APIResponse>& r) override {
    answers.push_back(r);
  }
  std::vector<std::shared_ptr<APIResponse>> answers;
};

class Facade : public RezevazOAuthLink {
 public:
  bool rezevazNeedPerformIncrAuth(const std::vector<std::string>&) override { return true; }
  void deleteAPIRequestBySeq(const std::string&) override {}
  void cancelWithRequestKey(const std::string& key) override {
    onMainThread = onMainThread && base::RunLoop::isMainThread();
    cancelled.push_back(key);
  }
  std::vector<std::string> cancelled;
  bool onMainThread = true;
};

std::shared_ptr<APIResponse> reply(std::shared_ptr<base::Dictionary> json) {
  auto r = std::make_shared<APIResponse>();
  r->jsonResponse = std::move(json);
  return r;
}

std::shared_ptr<TCAPIRequest> plain() {
  return std::make_shared<TCAPIRequest>("https://h/x", "GET");
}

TEST(TCAPIRequestTest, StateIsSingleUse) {
  auto facade = std::make_shared<Facade>();
  auto recorder = std::make_shared<Recorder>();

  auto r = plain();
  EXPECT_TRUE(r->tryLoad());
  EXPECT_FALSE(r->tryLoad());

  // Cancelled while new: the facade is not asked without a key, and nothing loads afterwards.
  r = plain();
  r->setRezevazOAuth(facade);
  r->cancel();
  EXPECT_EQ(r->state(), TCAPIRequest::kCancelled);
  EXPECT_FALSE(r->tryLoad());
  EXPECT_TRUE(facade->cancelled.empty());
  EXPECT_FALSE(r->rezevazOAuth());

  // Cancelled while loading: the facade cancels the call of its key, and the request forgets both.
  r = plain();
  ASSERT_TRUE(r->tryLoad());
  r->setRezevazOAuth(facade);
  r->setRequestKey("7");
  r->setCallback(recorder);
  r->cancel();
  EXPECT_EQ(facade->cancelled, std::vector<std::string>{"7"});
  EXPECT_FALSE(r->requestKey());
  EXPECT_FALSE(r->callback());
  // A reply after the cancel is kept but heard by nobody.
  r->apiBaseDidResponse(nullptr, reply(base::Dictionary::create({{"ret", 0}})));
  EXPECT_TRUE(r->response());
  EXPECT_TRUE(recorder->answers.empty());

  // Answered: the callback hears it once; a cancel then changes nothing and resets nothing.
  r = plain();
  ASSERT_TRUE(r->tryLoad());
  r->setCallback(recorder);
  r->setRequestKey("8");
  r->apiBaseDidResponse(nullptr, reply(base::Dictionary::create({{"ret", 0}})));
  r->apiBaseDidResponse(nullptr, reply(base::Dictionary::create({{"ret", 1}})));
  EXPECT_EQ(recorder->answers.size(), 1u);
  EXPECT_EQ(r->state(), TCAPIRequest::kAnswered);
  r->cancel();
  EXPECT_EQ(r->state(), TCAPIRequest::kAnswered);
  EXPECT_EQ(r->requestKey(), "8");
  EXPECT_TRUE(r->callback());
  // A request nobody shares (a parameter object on the stack) cancels as well.
  TCAPIRequest local("https://h/x", "GET");
  local.setCallback(recorder);
  EXPECT_NO_THROW(local.cancel());
  EXPECT_EQ(local.state(), TCAPIRequest::kCancelled);
  EXPECT_FALSE(local.callback());
}

TEST(TCAPIRequestTest, CancelFromAnotherThreadRacesTheAnswer) {
  // Each round a worker cancels while the main thread delivers the answer: exactly one wins, the
  // callback runs at most once and never after a winning cancel, and the facade's side of the
  // cancel runs on the main thread.
  auto facade = std::make_shared<Facade>();
  auto recorder = std::make_shared<Recorder>();
  int cancelsWon = 0, answersWon = 0;
  for (int round = 0; round < 200; ++round) {
    auto r = plain();
    ASSERT_TRUE(r->tryLoad());
    r->setRezevazOAuth(facade);
    r->setRequestKey(std::to_string(round));
    r->setCallback(recorder);
    const size_t heardBefore = recorder->answers.size();
    const size_t cancelledBefore = facade->cancelled.size();
    std::atomic<bool> go{false};
    std::thread worker([&] {
      while (!go.load()) {
      }
      r->cancel();
    });
    go = true;
    r->apiBaseDidResponse(nullptr, reply(base::Dictionary::create({{"ret", 0}})));
    worker.join();
    const bool heard = recorder->answers.size() > heardBefore;
    if (r->state() == TCAPIRequest::kCancelled) {
      ++cancelsWon;
      EXPECT_FALSE(heard);
      ASSERT_TRUE(
          base::RunLoop::main()->spinUntil([&] { return facade->cancelled.size() > cancelledBefore; }));
      EXPECT_FALSE(r->callback());
    } else {
      ++answersWon;
      EXPECT_EQ(r->state(), TCAPIRequest::kAnswered);
      EXPECT_TRUE(heard);
    }
  }
  EXPECT_TRUE(facade->onMainThread);
  EXPECT_EQ(cancelsWon + answersWon, 200);
  // Whatever was posted has run before the facade goes.
  base::RunLoop::main()->spinUntil([] { return false; }, std::chrono::steady_clock::now());
}

class TCAPIRequestLoadingTest : public QQOpenApiTest {};

TEST_F(TCAPIRequestLoadingTest, CancelledFromAnotherThreadWhileLoading) {
  // Sent through the facade, cancelled by a worker while the call is in flight: the facade drops
  // the call on the main thread, and its reply never reaches the callback.
  auto recorder = std::make_shared<Recorder>();
  for (int round = 0; round < 10; ++round) {
    auto r = std::make_shared<TCAPIRequest>(front_.origin() + "/user/get_vip_info", "GET");
    ASSERT_TRUE(oauth_->sendAPIRequest(r, recorder));
    ASSERT_EQ(oauth_->openApi()->apiRequests().size(), 1u);
    std::thread worker([r] { r->cancel(); });
    worker.join();
    EXPECT_EQ(r->state(), TCAPIRequest::kCancelled);
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return oauth_->openApi()->apiRequests().empty(); }));
    EXPECT_FALSE(r->requestKey());
    EXPECT_FALSE(r->callback());
  }
  // A call that is answered after all that is heard.
  auto last = std::make_shared<TCAPIRequest>(front_.origin() + "/user/get_vip_info", "GET");
  ASSERT_TRUE(oauth_->sendAPIRequest(last, recorder));
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !recorder->answers.empty(); }));
  EXPECT_EQ(recorder->answers.size(), 1u);
}

TEST(TCAPIRequestTest, MapAndUserData) {
  auto r = plain();
  r->setParamUserData(base::Value("mine"));
  r->setObject(base::Value("1"), base::Value("a"));
  EXPECT_EQ(r->count(), 2u);
  auto copy = r->mutableCopy();
  EXPECT_EQ(copy->valueForKey("userData").str(), "mine");
  EXPECT_EQ(copy->valueForKey("a").str(), "1");
  r->setParamUserData({});
  EXPECT_EQ(r->count(), 1u);
  EXPECT_FALSE(r->objectForKey("userData"));
  EXPECT_TRUE(r->paramUserData().isNil());
}

TEST(TCAPIRequestTest, SecondReplyCarriesTheFirstUnderJsonResponse) {
  auto r = plain();
  r->responseProcess(reply(base::Dictionary::create({{"ret", 0}, {"step", "ticket"}})));
  ASSERT_TRUE(r->tryLoad());
  auto second = reply(base::Dictionary::create({{"ret", 0}, {"step", "file"}}));
  r->apiBaseDidResponse(nullptr, second);
  ASSERT_EQ(r->response(), second);
  EXPECT_EQ(second->jsonResponse->valueForKey("step").str(), "file");
  const base::Value& first = second->jsonResponse->valueForKey("jsonResponse");
  ASSERT_TRUE(first.isDictionary());
  EXPECT_EQ(first.dictionary()->valueForKey("step").str(), "ticket");
}

TEST(TCAPIRequestTest, ParameterClasses) {
  // Every class starts empty, but the story's "act".
  EXPECT_EQ(TCAddTopicDic::dictionary()->count(), 0u);
  EXPECT_EQ(TCUploadPicDic::dictionary()->count(), 0u);
  auto story = TCSendStoryDic::dictionary();
  EXPECT_EQ(story->count(), 1u);
  EXPECT_EQ(story->valueForKey("act").str(), kTCSendStoryDefaultAct);

  // The getter answers the last value set, not the entry; none removes the entry.
  auto share = TCAddShareDic::dictionary();
  share->setParamTitle("T");
  share->setParamFromurl("https://x/");
  share->setObject(base::Value("changed"), base::Value("title"));
  EXPECT_EQ(share->paramTitle(), "T");
  EXPECT_EQ(share->valueForKey("title").str(), "changed");
  EXPECT_EQ(share->valueForKey("fromurl").str(), "https://x/");
  share->setParamTitle(std::nullopt);
  EXPECT_FALSE(share->objectForKey("title"));
  EXPECT_EQ(share->count(), 1u);

  auto topic = TCAddTopicDic::dictionary();
  topic->setParamThirdSource("2");
  topic->setParamLbs_nm("here");
  EXPECT_EQ(topic->valueForKey("third_source").str(), "2");
  EXPECT_EQ(topic->valueForKey("lbs_nm").str(), "here");
  auto head = TCSetUserHeadpic::dictionary();
  head->setParamImage(base::Value(base::Data(std::string("png"))));
  head->setParamFileName("me.png");
  EXPECT_TRUE(head->valueForKey("pic").isData());
  EXPECT_EQ(head->valueForKey("filename").str(), "me.png");
  // No URL, no method: the facade's operation sends the entries to its own path.
  EXPECT_FALSE(head->apiURL());
  EXPECT_FALSE(head->method());
}

std::optional<std::string> testBaseURL() {
  return "https://open.example/fam";
}

class Fam_Base : public TCAPIRequest {
  TC_DECLARE_REQUEST(Fam_Base, TCAPIRequest)
  TC_PARAM(file_id)
};
const TCRequestDescriptor& Fam_Base::classDescriptor() {
  static const TCRequestDescriptor d =
      TCRequestDescriptor::make("Fam_Base", "TCAPIRequest", {{"param_file_id"}}, &testBaseURL);
  return d;
}

class Fam_get_thing_GET : public Fam_Base {
  TC_DECLARE_REQUEST(Fam_get_thing_GET, Fam_Base)
  TC_PARAM(thumb)
};
const TCRequestDescriptor& Fam_get_thing_GET::classDescriptor() {
  static const TCRequestDescriptor d =
      TCRequestDescriptor::make("Fam_get_thing_GET", "Fam_Base", {{"param_thumb"}}, &testBaseURL);
  return d;
}

class Fam_put_thing_POST : public Fam_get_thing_GET {
  TC_DECLARE_REQUEST(Fam_put_thing_POST, Fam_get_thing_GET)
};
const TCRequestDescriptor& Fam_put_thing_POST::classDescriptor() {
  static const TCRequestDescriptor d =
      TCRequestDescriptor::make("Fam_put_thing_POST", "Fam_get_thing_GET", {}, &testBaseURL);
  return d;
}

TEST(TCAPIRequestTest, DeclarativeClassesTakePathAndMethodFromTheirNames) {
  // A base whose superclass name has no "_" has neither: no URL, and a facade refuses it.
  EXPECT_FALSE(Fam_Base::APIPath());
  EXPECT_FALSE(Fam_Base().apiURL());
  EXPECT_FALSE(Fam_Base().method());

  EXPECT_EQ(Fam_get_thing_GET::APIPath(), "get_thing");
  EXPECT_EQ(Fam_get_thing_GET::APIMethod(), "GET");
  // Each class derives its own pair, not its base's.
  EXPECT_EQ(Fam_put_thing_POST::APIPath(), "put_thing");
  EXPECT_EQ(Fam_put_thing_POST::APIMethod(), "POST");
  Fam_put_thing_POST post;
  EXPECT_EQ(post.apiURL(), "https://open.example/fam/put_thing");
  EXPECT_EQ(post.method(), "POST");

  // Inherited accessors serve the subclass; nil removes the entry.
  post.setParam_file_id(base::Value("F1"));
  post.setParam_thumb(base::Value("64"));
  EXPECT_EQ(post.valueForKey("file_id").str(), "F1");
  EXPECT_EQ(post.param_thumb().str(), "64");
  post.setParam_file_id({});
  EXPECT_FALSE(post.objectForKey("file_id"));
  EXPECT_TRUE(post.param_file_id().isNil());

  // The accessor name rules at their edges.
  EXPECT_EQ(TCRequestDescriptor::getterKey("param_"), std::nullopt);
  EXPECT_EQ(TCRequestDescriptor::getterKey("param_k"), "k");
  EXPECT_EQ(TCRequestDescriptor::setterKey("setParam_"), std::nullopt);
  EXPECT_EQ(TCRequestDescriptor::setterKey("setParam_file_id:"), "file_id");
}

TEST(TCAPIRequestTest, DeclarationErrors) {
  struct Case {
    const char* className;
    const char* superName;
    std::vector<TCParamDeclaration> declared;
    const char* reason;
  };
  const Case cases[] = {
      {"Fam_a_GET",
       "Fam_Base",
       {{"param_n", false, true}},
       "Property[param_n] in class[Fam_a_GET] should be declared as Object"},
      {"Fam_a_GET",
       "Fam_Base",
       {{"param_k", true, false}},
       "Property[param_k] in class[Fam_a_GET] should be declared with @dynamic"},
      {"Fam_a_PUT",
       "Fam_Base",
       {},
       "Class name[Fam_a_PUT] isn't compatible with format: Fam_(cgi path)_(POST|GET)"},
      {"Other_a_GET",
       "Fam_Base",
       {},
       "Class name[Other_a_GET] isn't compatible with format: Fam_(cgi path)_(POST|GET)"},
      {"Fam__GET", "Fam_Base", {}, nullptr},  // an empty path is still a path
  };
  for (const Case& c : cases) {
    try {
      auto d = TCRequestDescriptor::make(c.className, c.superName, c.declared, &testBaseURL);
      EXPECT_EQ(c.reason, nullptr) << c.className;
      EXPECT_EQ(d.apiPath, "");
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.name(), base::kInternalInconsistencyException);
      EXPECT_EQ(e.reason(), c.reason ? c.reason : "") << c.className;
    }
  }
  // Declarations that are not "param_" are not checked.
  EXPECT_NO_THROW(
      TCRequestDescriptor::make("Fam_b_GET", "Fam_Base", {{"other", false, false}}, &testBaseURL));
}

}  // namespace
