// Customer support: the node road (configuration server, node configuration, node information), the
// information and error pages, values that are absent or no text, and the QQ and phone actions with
// the checks of server texts.

#include "src/screens/CustomerSupportVC.h"

#include <gtest/gtest.h>

#include "platform/device/environment.h"
#include "platform/device/installed_apps.h"
#include "platform/ui/label.h"
#include "src/screens/WebviewVC.h"
#include "tests/src/screens/web_env.h"

namespace {

using hotspot::HttpResponse;

// A QQ number must be digits only. A phone number may also hold "+", "-" and spaces, and a
// trailing space is accepted. Letters, "&", a scheme, an empty text, or only "- +" fail both
// checks.
TEST(CustomerSupportTexts, ChecksOfServerTexts) {
  const struct {
    const char* text;
    bool qq, phone;
  } cases[] = {
      {"800000001", true, true}, {"+86 400-800-1234", false, true},
      {"", false, false},        {"12ab", false, false},
      {"- +", false, false},     {"400&x=1", false, false},
      {"mqq://x", false, false}, {"4008001234 ", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CustomerSupportVC::isQQNumber(c.text), c.qq) << c.text;
    EXPECT_EQ(CustomerSupportVC::isPhoneNumber(c.text), c.phone) << c.text;
  }
  // firstEntry keeps the text before the first "、", and returns a text without one unchanged.
  // hyphenated splits "4008001234" after its fourth digit.
  EXPECT_EQ(CustomerSupportVC::firstEntry("800000001、800000002"), "800000001");
  EXPECT_EQ(CustomerSupportVC::firstEntry("800000001"), "800000001");
  EXPECT_EQ(CustomerSupportVC::hyphenated("4008001234"), "4008-001234");
}

class CustomerSupportTest : public webtest::WebEnvTest {
 protected:
  void SetUp() override {
    WebEnvTest::SetUp();
    // Each test starts with no proxy node held, so it decides whether the road begins from nothing
    // or from a stored node.
    SystemManager::sharedManager()->setProxyNode(std::nullopt);
  }
  // The configuration reply points at portalFront_'s port, given as a text, so the node
  // configuration request reaches the same scripted front. The node argument becomes proxy_node.
  void configReplies(const std::string& node) {
    reply("/api2/network/get_cfgserver",
          HttpResponse::json(200, R"({"status":200,"data":[{"server_ip":"127.0.0.1","server_port":")" +
                                      std::to_string(portalFront_.port()) + R"("}]})"));
    reply("/api2/network/get_node_cfg",
          HttpResponse::json(200, R"({"status":200,"data":{"proxy_node":")" + node + R"("}})"));
  }
  // Pushes the screen and runs the road to its end.
  std::shared_ptr<CustomerSupportVC> open() {
    show();
    auto vc = std::make_shared<CustomerSupportVC>();
    push(vc);
    EXPECT_TRUE(runFor(0.6));
    return vc;
  }
  // Only direct Label subviews of the scroll view are collected, in subview order.
  std::vector<std::string> labels(const std::shared_ptr<CustomerSupportVC>& vc) {
    std::vector<std::string> out;
    for (auto& v : vc->scrollView()->subviews())
      if (auto l = std::dynamic_pointer_cast<ui::Label>(v)) out.push_back(l->text());
    return out;
  }
  // The result is null when the tag is absent or the view is not a Button, so a truth test checks
  // that the button exists.
  std::shared_ptr<ui::Button> button(const std::shared_ptr<CustomerSupportVC>& vc, int tag) {
    return std::dynamic_pointer_cast<ui::Button>(vc->scrollView()->viewWithTag(tag));
  }
};

TEST_F(CustomerSupportTest, TheNodeRoadShowsTheInformationPage) {
  configReplies("node-7");
  reply(
      "/api/client/proxynodeinfo",
      HttpResponse::json(
          200, R"({"status":200,"data":{"name":"环回网点","qqGroup":123456,"serviceqq":"800000001、800000002",
          "customerPhone":null,"saleAddress":["x"],"salePhone":"4000000001"}})"));
  auto vc = open();
  EXPECT_EQ(portalPaths(),
            (std::vector<std::string>{"/api2/network/get_cfgserver", "/api2/network/get_node_cfg",
                                      "/api/client/proxynodeinfo"}));
  EXPECT_EQ(SystemManager::sharedManager()->getProxyNode(), "node-7");
  // The numeric qqGroup is shown as its text. A null customerPhone and a saleAddress that is an
  // array both show "未知".
  EXPECT_EQ(labels(vc),
            (std::vector<std::string>{"网点信息", "所在网点:环回网点", "网点编号:node-7", "客服QQ群:123456",
                                      "客服QQ:800000001、800000002", "客服电话:未知", "小翎充值卡",
                                      "购买地点:未知", "购买地点:4000000001"}));
  for (int tag : {kSupportQQTag, kSupportPhoneTag, kSupportSalePhoneTag}) EXPECT_TRUE(button(vc, tag)) << tag;
  // Without the QQ client the chat opens in the web screen with the first number only.
  driver_.tap(*button(vc, kSupportQQTag));
  auto web = std::dynamic_pointer_cast<WebviewVC>(top());
  ASSERT_TRUE(web);
  EXPECT_EQ(web->url(), "mqq://im/chat?chat_type=wpa&uin=800000001&version=1&src_type=web");
  EXPECT_EQ(web->title(), "QQ客服");
}

TEST_F(CustomerSupportTest, DefaultNodeHasNoRechargeSectionAndAFailedReplyKeepsThePage) {
  configReplies("default-node");
  reply("/api/client/proxynodeinfo", HttpResponse::json(200, R"({"status":200,"data":{"name":"默认"}})"));
  auto vc = open();
  // A default node gives six labels and no sale-phone button.
  EXPECT_EQ(labels(vc).size(), 6u);
  EXPECT_FALSE(button(vc, kSupportSalePhoneTag));
  reply("/api/client/proxynodeinfo", HttpResponse::json(500, R"({"status":500})"));
  driver_.tap(*button(vc, kSupportQQTag));  // a name without a QQ value: nothing happens
  EXPECT_EQ(top(), vc);
  // When a refreshed reply fails, the labels from the earlier reply stay on the page.
  vc->request();
  ASSERT_TRUE(runFor(0.1));
  EXPECT_EQ(labels(vc)[1], "所在网点:默认");
}

TEST_F(CustomerSupportTest, ANodeWithAFailedFirstReplyLeavesThePageEmpty) {
  SystemManager::sharedManager()->setProxyNode("node-7");
  reply("/api2/network/get_cfgserver",
        HttpResponse::json(200, R"({"status":200,"data":[{"server_ip":"127.0.0.1"}]})"));
  // The configuration entry has no server_port.
  auto vc = open();
  // A configuration reply without a port makes no node URL: the road goes on with the node held.
  EXPECT_EQ(portalPaths(),
            (std::vector<std::string>{"/api2/network/get_cfgserver", "/api/client/proxynodeinfo"}));
  EXPECT_TRUE(vc->scrollView()->subviews().empty());
}

TEST_F(CustomerSupportTest, WithoutANodeTheErrorPageOffersRetryAndTheServiceNumber) {
  // With this device model, the service-number button alerts that calls are not supported instead
  // of dialing.
  device::Environment::shared().setModel("iPod touch");
  auto vc = open();
  ASSERT_TRUE(button(vc, kSupportRetryTag));
  auto contact = button(vc, kSupportServiceNumberTag);
  ASSERT_TRUE(contact);
  EXPECT_EQ(contact->currentTitle(), "联系小翎4008-001234");
  driver_.tap(*contact);
  ASSERT_EQ(driver_.alerts().size(), 1u);
  EXPECT_EQ(driver_.alerts()[0]->message(), "你的设备不支持拨打电话！");
  // Retry runs the road again, so two portal requests are recorded in all.
  driver_.tap(*button(vc, kSupportRetryTag));
  ASSERT_TRUE(runFor(0.1));
  EXPECT_EQ(portalPaths().size(), 2u);
}

TEST_F(CustomerSupportTest, PhoneAndQQButtonsOpenOnlyCheckedNumbers) {
  std::vector<std::string> opened;
  // Each handler records the URL it is asked to open, which shows which buttons passed the checks.
  device::InstalledApps::shared().install(
      {"com.example.phone", {"tel"}, [&](const std::string& url, const std::string&) {
         opened.push_back(url);
       }});
  device::InstalledApps::shared().install(
      {"com.example.qq", {"mqq"}, [&](const std::string& url, const std::string&) {
         opened.push_back(url);
       }});
  configReplies("node-7");
  reply("/api/client/proxynodeinfo",
        HttpResponse::json(200,
                           R"({"status":200,"data":{"serviceqq":"8000&x=1","customerPhone":"400-800 1234、5",
          "salePhone":"tel:999"}})"));
  auto vc = open();
  // The QQ text fails the digit check because of "&". The first phone entry passes, and "tel:999"
  // fails, so exactly one URL opens and no web screen is pushed.
  for (int tag : {kSupportQQTag, kSupportPhoneTag, kSupportSalePhoneTag}) driver_.tap(*button(vc, tag));
  driver_.runPending();
  EXPECT_EQ(opened, (std::vector<std::string>{"tel:400-800 1234"}));
  EXPECT_EQ(top(), vc);
}

}  // namespace
