// The invitations: the invitation screen's two roads, typed and picked invitees on the SMS screen
// (checks, duplicates, pruning, names ending in digits, deleting), the numbers as the campaign
// server receives them, the success screen's way back, and the contact picker over an address book
// that is granted or denied, with its screenshot.

#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "platform/device/address_book.h"
#include "platform/ui/screenshot.h"
#include "src/Config/SystemManager.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/screens/ContactSelectVC.h"
#include "src/screens/InviteRegisterVC.h"
#include "src/screens/SMSInviteVC.h"
#include "src/screens/UserLoginVC.h"
#include "tests/src/screens/task_env.h"
#include "tools/phone/address_book_seed.h"
#include "tools/wechat_client/wechat_client.h"

namespace {

using hotspot::HttpResponse;

// The ticked keys.
std::vector<std::string> selection() {
  // Stays empty when the manager holds no selection array, so callers can compare against an empty
  // vector without a null check.
  std::vector<std::string> out;
  if (auto a = SystemManager::sharedManager()->getSelectContact())
    for (size_t i = 0; i < a->count(); ++i) out.push_back(a->objectAtIndex(i).str());
  return out;
}

// Builds a one-entry book mapping a contact key to a phone, the shape that contactSelectComplete
// takes.
std::shared_ptr<base::Dictionary> one(const std::string& key, const std::string& phone) {
  return base::Dictionary::create({{base::Value(key), base::Value(phone)}});
}

// Each test runs on the task environment's navigation stack, with the shared selection and the
// device address book reset around it.
class InviteTest : public tasktest::TaskEnvTest {
 protected:
  // Clears the ticked keys and reseeds the book, so every test starts with no picks and the same
  // seeded contacts (read as seven numbered rows further down).
  void SetUp() override {
    TaskEnvTest::SetUp();
    SystemManager::sharedManager()->setSelectContact(base::Array::create());
    device::AddressBook::shared().reset();
    device::AddressBook::shared().setContacts(phone::seededContacts());
  }
  // Removes any WeChat client a test installed, and empties the book before the base environment
  // is torn down.
  void TearDown() override {
    wechatclient::WeChatClient::uninstall();
    device::AddressBook::shared().reset();
    TaskEnvTest::TearDown();
  }
  // The default act id 7 is the one the tests later expect in the WeChat link and in the SMS
  // request's actid field.
  std::shared_ptr<SMSInviteVC> openSMS(int actId = 7) {
    auto vc = std::make_shared<SMSInviteVC>();
    vc->setActId(actId);
    push(vc);
    return vc;
  }
  // Finds the add button by its title, taps it, and fills the alert's first text field; button 1
  // accepts and 0 cancels, and runPending lets the deferred work finish before the caller checks
  // rows or toasts.
  void typeNumber(const std::shared_ptr<SMSInviteVC>& vc, const std::string& number, int button = 1) {
    ui::Button* add = nullptr;
    for (const auto& b : buttons(*vc->view()))
      if (b->titleForState(ui::kControlStateNormal) == "添加手机号码") add = b;
    // A failed ASSERT here returns only from this helper, not from the calling test.
    ASSERT_TRUE(add);
    driver_.tap(*add);
    ASSERT_FALSE(driver_.alerts().empty());
    auto alert = driver_.alerts().back();
    EXPECT_EQ(alert->title(), "请输入被邀请人的手机号码");
    alert->textFieldAtIndex(0)->setText(number);
    ASSERT_TRUE(driver_.answerAlert(button));
    driver_.runPending();
  }
  // Depth-first search over all subviews, listing each button before the buttons nested inside it.
  static std::vector<ui::Button*> buttons(ui::View& v) {
    std::vector<ui::Button*> out;
    for (const auto& s : v.subviews()) {
      if (auto b = dynamic_cast<ui::Button*>(s.get())) out.push_back(b);
      auto inner = buttons(*s);
      out.insert(out.end(), inner.begin(), inner.end());
    }
    return out;
  }
  // Reads labels only one level below each row, in row order, so a row with a name label and a
  // phone label gives its texts in view order.
  static std::vector<std::string> rows(ui::ScrollView& sc) {
    std::vector<std::string> out;
    for (const auto& row : sc.subviews())
      for (const auto& s : row->subviews())
        if (auto l = std::dynamic_pointer_cast<ui::Label>(s)) out.push_back(l->text());
    return out;
  }
  // Waits until the picker has its address-book answer, granted or denied; because EXPECT is used,
  // the picker is returned even if the wait times out.
  std::shared_ptr<ContactSelectVC> openPicker(const std::shared_ptr<ContactSelectVCDelegate>& delegate) {
    auto picker = std::make_shared<ContactSelectVC>();
    picker->setDelegate(delegate);
    push(picker);
    EXPECT_TRUE(until([&] { return picker->answered(); }));
    return picker;
  }
};

TEST_F(InviteTest, TheInvitationScreenOffersWeChatAfterLogInAndSMSWithout) {
  // A null image yields width 0 instead of dividing by a zero height.
  EXPECT_EQ(InviteRegisterVC::widthAtHeight(nullptr, 50), 0) << "no picture, no width (never 0 / 0)";
  EXPECT_EQ(InviteRegisterVC::widthAtHeight(ui::Image::imageNamed("find_image_sms.png"), 50), 50);
  auto vc = std::make_shared<InviteRegisterVC>();
  vc->setActId(7);
  push(vc);
  auto button = [&](int tag) {
    return std::dynamic_pointer_cast<ui::Button>(vc->scrollView()->viewWithTag(tag));
  };
  ASSERT_TRUE(button(InviteRegisterVC::kWeChatTag));
  // The client is installed before any tap; while logged out, the WeChat button leads to the login
  // screen instead of sharing.
  auto wechat = wechatclient::WeChatClient::install();
  driver_.tap(*button(InviteRegisterVC::kWeChatTag));
  EXPECT_TRUE(std::dynamic_pointer_cast<UserLoginVC>(top()));
  // Popping without animation puts the invitation screen back on top at once, so the next tap hits
  // its buttons.
  nav()->popToViewController(vc, false);
  driver_.tap(*button(InviteRegisterVC::kSMSTag));
  auto sms = std::dynamic_pointer_cast<SMSInviteVC>(top());
  ASSERT_TRUE(sms);
  EXPECT_EQ(sms->actId(), 7);
  nav()->popToViewController(vc, false);

  // Once logged in with user id 42, the share link carries uid=42 and actid=7 under the register
  // base.
  logIn();
  UserManager::sharedManager()->getCurrentUser()->setUserId(42);
  driver_.tap(*button(InviteRegisterVC::kWeChatTag));
  // The share arrives asynchronously, so the test polls the fake client's received list.
  ASSERT_TRUE(until([&] { return !wechat->received().empty(); }));
  const auto& got = wechat->received().front();
  EXPECT_TRUE(got.accepted) << got.refusal;
  EXPECT_EQ(got.scene, 0);
  EXPECT_EQ(got.mediaUrl, std::string(tasktest::kRegisterBase) + "/user/register_push?uid=42&actid=7");
  EXPECT_GT(got.thumbBytes, 0u);
}

TEST_F(InviteTest, TypedNumbersAreCheckedAndKeptOnce) {
  auto vc = openSMS();
  const struct {
    const char* number;
    const char* toast;  // null: taken
  } cases[] = {
      {"", "手机号码不能为空"},
      {"14012345678", "请输入正确的手机号码"},
      {"17012345678", "请输入正确的手机号码"},
      {"1380013800", "请输入正确的手机号码"},
      {"13800138000", nullptr},
      {"13800138000", nullptr},
  };
  for (const auto& c : cases) {
    // Resetting the toast makes an empty toast() mean that this case showed none, not that an
    // earlier case left one behind.
    ZQToast::resetSharedToastForTesting();
    // Cases run in order: an empty number, the 140 and 170 prefixes, and a ten-digit number are
    // refused; the valid number is typed twice, and the second time gives no toast and no second
    // row.
    typeNumber(vc, c.number);
    EXPECT_EQ(toast(), c.toast ? c.toast : "") << c.number;
  }
  // Answering with button 0 cancels, so this number never reaches the list.
  typeNumber(vc, "15900159000", 0);  // cancelled
  // Only one row remains from all the cases, and a non-empty list switches the title and hides the
  // tip.
  EXPECT_EQ(rows(*vc->scrollView()), std::vector<std::string>{"13800138000"});
  EXPECT_EQ(vc->titleLabel()->text(), "已选择的联系人");
  EXPECT_TRUE(vc->tipLabel()->isHidden());
}

TEST_F(InviteTest, PickedContactsAreAddedPrunedAndKeepTheirWholeNames) {
  // nameOf returns the whole name even when it ends in digits, for example "Room 12" from a key
  // made with 3, and the empty name stays empty.
  EXPECT_EQ(ContactKey::nameOf(ContactKey::make("10086", 12)), "10086");
  EXPECT_EQ(ContactKey::nameOf(ContactKey::make("Room 12", 3)), "Room 12");
  EXPECT_EQ(ContactKey::nameOf(ContactKey::make("", 0)), "");
  auto vc = openSMS();
  typeNumber(vc, "13800138000");
  const std::string room = ContactKey::make("Room 12", 4), carrier = ContactKey::make("10086", 5),
                    nameless = ContactKey::make("", 3);
  auto book = base::Dictionary::create({{base::Value(room), "13500135000"},
                                        {base::Value(carrier), "10086"},
                                        {base::Value(nameless), "13700137000"}});
  // Only carrier and room are ticked; nameless is in the book but unticked, so it gets no row.
  SystemManager::sharedManager()->setSelectContact(
      base::Array::create({base::Value(carrier), base::Value(room)}));
  vc->contactSelectComplete(book);
  // A second handover of the same book must not duplicate rows; picked rows show the name, three
  // spaces, then the phone, while typed rows show only the number.
  vc->contactSelectComplete(book);  // again: nothing doubles
  EXPECT_EQ(rows(*vc->scrollView()),
            (std::vector<std::string>{"13800138000", "10086   10086", "Room 12   13500135000"}));
  // Fewer ticks: the unticked contact goes, the typed number stays.
  SystemManager::sharedManager()->setSelectContact(base::Array::create({base::Value(room)}));
  // With carrier no longer ticked, its row is pruned, but the typed number, which was never a
  // tick, survives.
  vc->contactSelectComplete(book);
  EXPECT_EQ(rows(*vc->scrollView()), (std::vector<std::string>{"13800138000", "Room 12   13500135000"}));

  // Deleting the picked contact unticks it; deleting the typed number touches nothing else.
  SystemManager::sharedManager()->setSelectContact(
      base::Array::create({base::Value(room), base::Value(nameless)}));
  // Taps the delete button tagged kDeleteTag plus the row position; the comma expression taps
  // first and then returns true.
  auto del = [&](int k) {
    for (auto* b : buttons(*vc->scrollView()))
      if (b->tag() == SMSInviteVC::kDeleteTag + k) return driver_.tap(*b), true;
    return false;
  };
  // Position 1 is the room row, after the typed number at 0; deleting it removes room from the
  // ticks and leaves nameless.
  ASSERT_TRUE(del(1));
  EXPECT_EQ(selection(), std::vector<std::string>{nameless});
  // Deleting the typed number leaves the selection count at 1, and the empty list restores the
  // prompt title and shows the tip.
  ASSERT_TRUE(del(0));
  EXPECT_EQ(SystemManager::sharedManager()->getSelectContact()->count(), 1u);
  EXPECT_TRUE(rows(*vc->scrollView()).empty());
  EXPECT_EQ(vc->titleLabel()->text(), "请选择联系人");
  EXPECT_FALSE(vc->tipLabel()->isHidden());
}

TEST_F(InviteTest, TheInvitationSendsTheNumbersInOrderAndTheSuccessScreenGoesBack) {
  logIn();
  auto vc = openSMS(7);
  // With an empty list the send button only toasts and sends no request.
  driver_.tap(*vc->operateButton());
  EXPECT_EQ(toast(), "您还没有添加选择联系人");
  EXPECT_TRUE(seen("/api/activityinfo/act_sms").empty());

  // Invitees are added typed, picked, typed, which is the order the request must keep.
  typeNumber(vc, "13800138000");
  const std::string room = ContactKey::make("Room 12", 4);
  SystemManager::sharedManager()->setSelectContact(base::Array::create({base::Value(room)}));
  vc->contactSelectComplete(one(room, "13500135000"));
  typeNumber(vc, "15900159000");

  // A 500 reply shows the failure toast, leaves the SMS screen on top, and keeps all three
  // invitees.
  reply("/api/activityinfo/act_sms", HttpResponse::json(500, R"({"status":500})"));
  driver_.tap(*vc->operateButton());
  ASSERT_TRUE(until([&] { return toast() == "邀请失败"; }));
  EXPECT_EQ(top(), vc);
  EXPECT_EQ(vc->dataArr()->count(), 3u) << "the list stays for another try";

  reply("/api/activityinfo/act_sms", HttpResponse::json(200, R"({"status":200})"));
  driver_.tap(*vc->operateButton());
  ASSERT_TRUE(until(
      [&] { return std::dynamic_pointer_cast<InviteSuccessVC>(nav()->topViewController()) != nullptr; }));
  auto sent = seen("/api/activityinfo/act_sms");
  // Both the failed and the successful attempt are recorded; the second one carries the phones as
  // a JSON array in list order and actid as the text "7".
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(TaskEnvTest::field(sent[1], "phones"), R"(["13800138000","13500135000","15900159000"])");
  EXPECT_EQ(TaskEnvTest::field(sent[1], "actid"), "7");
  auto success = std::dynamic_pointer_cast<InviteSuccessVC>(top());
  ASSERT_TRUE(success);
  // The success screen repeats the list in the same format but without delete buttons.
  EXPECT_EQ(rows(*success->scrollView()),
            (std::vector<std::string>{"13800138000", "Room 12   13500135000", "15900159000"}));
  EXPECT_TRUE(buttons(*success->scrollView()).empty()) << "no delete buttons";

  // The way back by stack size: [root, this test's SMS screen, success] goes to the second screen.
  driver_.tap(*success->backButton());
  // With three screens on the stack, back returns to the second one, the SMS screen.
  EXPECT_EQ(top(), vc);
  // A short stack goes to the root.
  auto alone = std::make_shared<InviteSuccessVC>(base::Array::create());
  nav()->popToRootViewController(false);
  push(alone);
  EXPECT_TRUE(alone->scrollView()->subviews().empty());
  driver_.tap(*alone->backButton());
  EXPECT_EQ(top(), nav()->viewControllers().front());
}

// A delegate that keeps what the picker handed over.
struct Keeper : ContactSelectVCDelegate {
  // One entry per handover, so its size counts how many times the picker reported.
  std::vector<std::shared_ptr<base::Dictionary>> got;
  void contactSelectComplete(const std::shared_ptr<base::Dictionary>& contacts) override {
    got.push_back(contacts);
  }
};

TEST_F(InviteTest, ThePickerListsTheSeededBookAndTicksIntoTheSelection) {
  auto keeper = std::make_shared<Keeper>();
  // Capturing starts before the picker opens, so reading the book is covered by the log check.
  base::LogCapture log;
  auto picker = openPicker(keeper);
  EXPECT_TRUE(picker->tipsLabel()->isHidden());
  for (const char* secret : {"张", "Room", "13800138000", "138-0013", "10086"})
    EXPECT_FALSE(log.contains(secret)) << "contact names and numbers stay out of the log: " << secret;
  // One row per number, keys unique, numbers without hyphens; a contact without numbers gives none.
  ASSERT_EQ(picker->dataDic()->count(), 7u);
  // Groups numbers by the name recovered from each key, so the expectations check which numbers
  // each contact yielded.
  std::map<std::string, std::vector<std::string>> byName;
  for (const auto& k : picker->dataDic()->allKeys())
    byName[ContactKey::nameOf(k.str())].push_back(picker->dataDic()->valueForKey(k.str()).str());
  EXPECT_EQ(byName["张三"],
            (std::vector<std::string>{"13800138000", "01065520000", "13900139000", "13600136000"}));
  EXPECT_EQ(byName[""], std::vector<std::string>{"13700137000"});
  EXPECT_EQ(byName["Room 12"], std::vector<std::string>{"13500135000"});
  EXPECT_EQ(byName["10086"], std::vector<std::string>{"10086"});
  // The side index uses the same section letters as keyArr, and Z comes last.
  EXPECT_EQ(picker->tableView()->sectionIndexTitles(), picker->keyArr());
  EXPECT_EQ(picker->keyArr().back(), "Z");
  size_t listed = 0;
  for (const auto& g : picker->contactArr()) listed += g.size();
  EXPECT_EQ(listed, 7u);

  // Ticking a row twice leaves it unticked; the check buttons carry section and row.
  auto check = [&](int section, int row) -> ui::Button* {
    auto cell = picker->tableView()->cellForRowAtIndexPath({section, row});
    if (!cell) return nullptr;
    for (auto* b : buttons(*cell))
      if (b->tag() == section * ContactSelectVC::kSectionTagFactor + row) return b;
    return nullptr;
  };
  const int z = static_cast<int>(picker->keyArr().size()) - 1;
  // runPending lets the table lay out the scrolled-to cells before they are looked up.
  picker->tableView()->scrollToRowAtIndexPath({z, 0}, ui::TableView::ScrollPosition::Top, false);
  driver_.runPending();
  ASSERT_TRUE(check(z, 0));
  // Row 0 is tapped once and row 1 twice, so only row 0's key ends up in the selection.
  driver_.tap(*check(z, 0));
  driver_.tap(*check(z, 1));
  driver_.tap(*check(z, 1));
  const std::string ticked = picker->contactArr()[z][0];
  EXPECT_EQ(selection(), std::vector<std::string>{ticked});
  EXPECT_EQ(check(z, 0)->imageForState(ui::kControlStateNormal),
            ui::Image::imageNamed("find_contact_select.png"));
  EXPECT_EQ(check(z, 1)->imageForState(ui::kControlStateNormal),
            ui::Image::imageNamed("find_contact_normal.png"));

  // The screenshot: the ticked row's check is drawn filled in the accent colour, the other one not.
  auto shot = ui::snapshotView(*nav()->view()->window(), 1);
  ASSERT_TRUE(shot);
  auto centre = [&](ui::Button* b) {
    const ui::Rect r = b->convertRectToView(b->bounds(), nullptr);
    return shot->colorAtPixel(static_cast<int>(r.midX()), static_cast<int>(r.origin.y + 4));
  };
  const ui::Color on = centre(check(z, 0)), off = centre(check(z, 1));
  EXPECT_GT(on.blue, on.red + 0.3) << "accent";
  EXPECT_GT(off.red, 0.9) << "white inside the ring";

  // "取消" keeps the ticks and tells no one; the picker opens again with them.
  picker->onClick(*picker->navBar(), 1);
  EXPECT_TRUE(keeper->got.empty());
  auto again = openPicker(keeper);
  EXPECT_EQ(again->contactArr()[z][0], ticked);
  // "完成" hands over every number read, ticked or not.
  again->onClick(*again->navBar(), 2);
  // Index 2 hands over all 7 numbers read, not just the ticked one.
  ASSERT_EQ(keeper->got.size(), 1u);
  EXPECT_EQ(keeper->got[0]->count(), 7u);
}

TEST_F(InviteTest, ADeniedPickerShowsItsTipAndHandsOverNothing) {
  // With access refused, the tip shows, the table has no sections, and finishing still reports
  // once, with an empty dictionary.
  device::AddressBook::shared().setAccessAnswer(false);
  auto keeper = std::make_shared<Keeper>();
  auto picker = openPicker(keeper);
  EXPECT_FALSE(picker->tipsLabel()->isHidden());
  EXPECT_EQ(picker->tableView()->numberOfSections(), 0);
  picker->onClick(*picker->navBar(), 2);
  ASSERT_EQ(keeper->got.size(), 1u);
  EXPECT_EQ(keeper->got[0]->count(), 0u);
}

TEST_F(InviteTest, TheSMSScreenTakesThePickersTicks) {
  auto vc = openSMS();
  ui::Button* fromBook = nullptr;
  for (auto* b : buttons(*vc->view()))
    if (b->titleForState(ui::kControlStateNormal) == "通讯录选择") fromBook = b;
  ASSERT_TRUE(fromBook);
  // Tapping the address-book button pushes the picker, which then has to wait for its access
  // answer.
  driver_.tap(*fromBook);
  auto picker = std::dynamic_pointer_cast<ContactSelectVC>(top());
  ASSERT_TRUE(picker);
  ASSERT_TRUE(until([&] { return picker->answered(); }));
  const std::string first = picker->contactArr()[0][0];
  SystemManager::sharedManager()->setSelectContact(base::Array::create({base::Value(first)}));
  // Finishing pops back to the SMS screen, which now holds one invitee whose phone is the one the
  // picker read for the ticked key.
  picker->onClick(*picker->navBar(), 2);
  EXPECT_EQ(top(), vc);
  ASSERT_EQ(vc->dataArr()->count(), 1u);
  EXPECT_EQ(Invitees::phone(vc->dataArr()->objectAtIndex(0)), picker->dataDic()->valueForKey(first).str());
}

// Picks survive a book that has not answered (or answered nothing): "完成" tapped before the answer
// waits for it, and contacts still ticked stay on the SMS list whatever the book handed over.
TEST_F(InviteTest, PickedContactsAreKeptWhenTheBookHasNotAnswered) {
  auto vc = openSMS();
  const std::string room = ContactKey::make("Room 12", 4);
  SystemManager::sharedManager()->setSelectContact(base::Array::create({base::Value(room)}));
  vc->contactSelectComplete(one(room, "13500135000"));
  const std::vector<std::string> picked{"Room 12   13500135000"};
  ASSERT_EQ(rows(*vc->scrollView()), picked);
  // An empty handover keeps room's row because room is still ticked.
  vc->contactSelectComplete(base::Dictionary::create());
  EXPECT_EQ(rows(*vc->scrollView()), picked) << "an empty book drops no tick";

  auto picker = std::make_shared<ContactSelectVC>();
  picker->setDelegate(vc);
  // Pushed directly instead of through openPicker, so the book has not answered yet.
  nav()->pushViewController(picker, false);  // its answer waits on the main loop
  ASSERT_FALSE(picker->answered());
  // Finishing before the answer leaves the picker on top until the book replies; only then does it
  // hand over the full seeded book of 7 and return to the SMS screen with the pick intact.
  picker->onClick(*picker->navBar(), 2);
  EXPECT_EQ(nav()->topViewController(), picker) << "完成 waits for the book";
  ASSERT_TRUE(until([&] { return top() == vc; }));
  EXPECT_EQ(rows(*vc->scrollView()), picked);
  EXPECT_EQ(picker->dataDic()->count(), 7u) << "the whole book was handed over";
}

}  // namespace
