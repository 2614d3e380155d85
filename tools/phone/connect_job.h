#pragma once
// The phone's main job: the app gets the phone online through the loopback hotspot world.
//
// runConnectJob starts the hotspot world in this process with the chosen scenario, gives the phone
// a Wi-Fi network and the MAC the world expects, launches the app and walks the phone's road as a
// user taps it. The account first, by the chosen road:
//   Login:    the "个人" tab, its "未登录" row, the log-in screen, the demo account and password;
//   Register: the same to the log-in screen, then "注册账号", a new number, the SMS code the world
//             "sent" (read from the world, as a user reads the SMS), a password: registered and
//             logged in.
// Then the "连接" tab and the connection screen's road: the automatic probe, a tap on "上网" (and,
// when the device limit is reached, "自动替换上网" in the replace-a-device dialog). After every step
// it prints the screen's state and writes a screenshot into the run folder.
//
// With a speed-test rate (the `speed` scenarios) the road goes on once online: the drawer's "网速"
// shortcut, "开始测速", the test run to its end in lock-step with the world's paced static host
// (keep_pace.h), then back, and the drawer's speed label must show the host's rate within 10 %. At
// a rate under 50 K/s the road instead goes from the finished test to "我要报告", submits a comment
// (which returns to the root screen), and the back end must have recorded the report with a speed
// within 10 % of the rate.
//
// The `browse` scenario (on the gateway scenario) goes on once online through the service's mobile
// site: the "导航" tab's start page, a tap on its link "今日资讯" opens the web screen, back, the "个人"
// tab, "关于", "意见反馈" (the feedback page in the web screen). It ends well when each web screen
// shows its page's title and the site received the feedback page's request with the app's identity.
//
// The `weibo-share` scenario (on the gateway scenario) installs the Weibo client app
// (tools/weibo_client) and, once online, has the app send the task screen's Weibo share (the `kit`
// action's "weibo-share" entry); it ends well when the client took the share and the app's delegate
// received its answer: status 0 with the share's four-entry user info.
//
// The `qq-register` scenario (on the gateway scenario) installs the current QQ client app
// (tools/qq_client) and, once online, has the app make the QQ login facade as the task screen does
// (the `kit` action's "qq-register" entry); it ends well when the client holds the app's plug-in
// record and the world has answered both policy calls (the server policy and the share limit).
//
// The `weibo-register` scenario (on the gateway scenario) launches the app and ends when the Weibo
// kit's registration has fetched its install id: the world's Weibo host (over TLS) has answered the
// fetch, its checks passed, and the aid is stored.
//
// The `weibo-stats` scenario (on the gateway scenario) launches the app, waits for the install id,
// sends the app to the background and back twice (a minute each) and lets the kit's upload period
// pass on the virtual clock; it ends well when the world's Weibo host (over TLS) has taken the kit's
// statistics upload, its checks passed, and it holds two app start and two app end records. The run
// prints every upload the host received with its records.
//
// The `share` scenario (on the gateway scenario) installs the Weibo, WeChat and QQ client apps and,
// once online, taps the connection screen's "赚翎豆" tile, which opens the task list; there it takes
// the Weibo row, the WeChat moments row and the QZone row (sent by the QQ kit once it has fetched the
// preview), each answered with success by its client. It ends well when each share showed the success
// toast and the points alert, and the world credited the demo account with the points of all three.
//
// The `share-restart` scenario (on the gateway scenario) installs the same clients and takes the same
// three rows, but each client keeps its answer while the app is ended in the background and started
// again on the same sandbox; then the answer opens the app, which shows the main tab. It ends well
// when each answer showed the success toast and the points alert there, the same answer opened again
// showed nothing, and the world credited each task once. With --qq-client old and --browser the QZone
// row takes the browser road: the kit offers its share page to the browser, whose result URL answers it
// after the restart.
//
// The `share-retry` scenario (on the gateway scenario) installs the same clients and takes the same three
// rows, while the world loses each completion: the Weibo row's is refused (500) and the app is launched
// again, the WeChat row's is cut before the campaign acts and the user leaves the app and comes back,
// and the app is ended as soon as the QZone row's answer came (its call, if it went, cut). It ends well
// when each share's points alert showed after, the world credited each task once, and another launch
// and return told the campaign nothing more.
//
// The `register-cut` scenario (on the gateway scenario) takes the Register road, but a wrong code is typed
// first (the back end refuses it: "验证码错误" shows), then the right one, and the world cuts the sign-up's
// answer once it made the account. It ends well when the app, which asks the back end whether the number
// is registered now, logged in with the new account (then online as the Register road), and neither
// "注册失败" nor "验证码错误" showed after the cut.
//
// The `invite` scenario (on the gateway scenario) goes, once online, from the same tile to the task
// list's invitation row, the SMS invitation, a typed number and two contacts ticked in the contact
// picker, then "立即邀请". It ends well on the success screen listing the three, with the world
// having logged exactly those numbers, and "返回本活动" going back to the task list.
// The `qzone-share` scenario (on the gateway scenario) installs the current QQ client app and, once
// online, has the app send the task screen's QZone share (the `kit` action's "qzone-share" entry)
// while the world's share limit keeps the kit's web share off:
// the first send answers 7 while the preview (the world's share logo) is fetched, the message then
// reaches the client with the preview, and it ends well when the app's delegate got the client's
// answer "0".
//
// The `qzone-web-share` scenario (on the gateway scenario) installs the current QQ client app and,
// once online, has the app set up its QQ kit (the "qq-register" entry) while the world's share limit
// answers the subcode that turns the kit's web share on; the next QZone share then opens the world's
// share page in the kit's own window over the app. The runner taps the page's share link: it ends
// well when the window closed and the result URL (on "rezevaz" + the app id) was opened, which the
// app routes to no screen (it routes only its "QQ" callback scheme).
//
// The `weibo-sms-login` scenario (on the gateway scenario) has the app open the Weibo kit's SMS
// log-in once online (the `kit` action's "weibo-sms-login" entry), picks "香港地区" in the country
// picker, types a number, asks for a code, types the code the world sent to the SMS inbox and submits;
// it ends well when the app's delegate got a WBAuthorizeResponse with status 0 carrying the number,
// after the screen has gone. Screenshots show the screen, the picker, the countdown and the HUD.
//
// The `weibo-host` scenario (on the gateway scenario) plays, once online, a host app of the Weibo kit
// through the `kit` action's Weibo host entries (kit_entries.h), without the Weibo client: a quick
// authorisation gives it a token; the friend's profile and the friendship by the Open API; the
// recommendation page with the friend invited; the follow button's page with the stranger followed;
// the composer with a picture (uploaded, then sent); the hot-comments button's page listing that
// status; a page view with an event sent to the statistics host; the log-out revoking the token. Each
// page has its screenshot; it ends well when each answer and reply is what the world holds.
//
// The `qq-host` scenario (on the gateway scenario) plays, once online, a host app of the QQ kits
// through the `kit` action's QQ host entries (kit_entries.h), with the current QQ client installed: a
// login through the client; the task screen's news shared to a QQ friend and to a QQ group tribe, each
// taken by the client and answered "0" to the app's delegate; the online-status query of two numbers
// the world holds online and offline; then the QZone client (version 5) installed, so the facade's
// invitation goes to it as a command and its answer reaches the session delegate; last, the QZone
// client sends the app a request, which the session delegate takes (onRezevazReq) and answers with
// code 0, read back by the client. It ends well when each answer is what the clients and the world
// hold; each verdict is printed.
//
// The phone's persistent pasteboards are kept in the run's folder ("device"). With `wechatClient` the
// WeChat client app (tools/wechat_client) is installed on the phone and what it received is printed
// at the end. The wechat scenario installs it and, once online, goes on to the "个人" tab, "关于",
// the public account's panel and "复制公众号": the app copies the account and opens the client,
// which must have come to the front with the account on the general pasteboard. With `qqClient` the
// QQ client app (tools/qq_client) is installed with that preset's schemes, and what it received and
// what apps left for it on the pasteboards is printed at the end.
//
// It runs on the virtual clock, which stands still while a request of the app is on its way, so
// the road's timers fire where they would on a phone; each step has a real-time deadline. The
// answer is 0 when the screen ends in the scenario's expected state, 1 when it does not, 2 when
// the run could not be set up. Call it on the main thread with no application launched yet; it
// leaves the application reset, the world stopped and the process-wide settings cleared.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/test_driver.h"
#include "tools/browser/default_browser.h"
#include "tools/hotspot/gateway.h"
#include "tools/qq_client/qq_client.h"

namespace phone {

inline constexpr const char* kDemoSsid = "LingWiFi-Loopback";
// The number and password the Register road signs up with.
inline constexpr const char* kNewPhone = "13900000000";
inline constexpr const char* kNewPassword = "new&pass=1";
// The phone's --scenario name of the Register road (on the gateway scenario).
inline constexpr const char* kRegisterScenario = "register";
// The phone's --scenario name of the Register road whose sign-up answer the world cuts (on the gateway
// scenario).
inline constexpr const char* kRegisterCutScenario = "register-cut";
// The phone's --scenario name of the browse road (on the gateway scenario).
inline constexpr const char* kBrowseScenario = "browse";
// The phone's --scenario name of the Weibo share road (on the gateway scenario).
inline constexpr const char* kWeiboShareScenario = "weibo-share";
// The phone's --scenario name of the Weibo web-page road: authorisation and share through the kit's
// pages, without the Weibo client (on the gateway scenario).
inline constexpr const char* kWeiboWebAuthScenario = "weibo-web-auth";
// The phone's --scenario name of the QQ registration road (on the gateway scenario).
inline constexpr const char* kQQRegisterScenario = "qq-register";
// The phone's --scenario name of the Weibo registration road (on the gateway scenario).
inline constexpr const char* kWeiboRegisterScenario = "weibo-register";
// The phone's --scenario name of the Weibo statistics road (on the gateway scenario).
inline constexpr const char* kWeiboStatsScenario = "weibo-stats";
// The phone's --scenario names of the task list's share and invitation roads (on the gateway scenario).
inline constexpr const char* kShareScenario = "share";
inline constexpr const char* kShareRestartScenario = "share-restart";
inline constexpr const char* kShareRetryScenario = "share-retry";
inline constexpr const char* kInviteScenario = "invite";
// The number the invite road types in.
inline constexpr const char* kInvitedPhone = "13312345678";
// The phone's --scenario name of the QZone share road (on the gateway scenario).
inline constexpr const char* kQZoneShareScenario = "qzone-share";
// The phone's --scenario name of the QZone web-share road (on the gateway scenario).
inline constexpr const char* kQZoneWebShareScenario = "qzone-web-share";
// The phone's --scenario name of the QQ login road, the phone as the kit's host app (on the gateway
// scenario): through the QQ client, then, with the client removed, through the web page.
inline constexpr const char* kQQLoginScenario = "qq-login";
// The phone's --scenario name of the QQ Open API road (on the gateway scenario).
inline constexpr const char* kQQOpenApiScenario = "qq-open-api";
// The phone's --scenario name of the QQ head picture road (on the gateway scenario): a login through
// the QQ client, then the kit's head picture screen zoomed, its cut-out uploaded and the toast.
inline constexpr const char* kQQHeadPictureScenario = "qq-head-picture";
// The phone's --scenario name of the Weibo SMS log-in road (on the gateway scenario), and its number.
inline constexpr const char* kWeiboSmsLoginScenario = "weibo-sms-login";
inline constexpr const char* kWeiboSmsPhone = "61234567";
// The phone's --scenario name of the Weibo host-app road (on the gateway scenario).
inline constexpr const char* kWeiboHostScenario = "weibo-host";
// The phone's --scenario name of the QQ host-app road (on the gateway scenario).
inline constexpr const char* kQQHostScenario = "qq-host";

enum class Road { Login, Register };

// The run folder's own files: the screenshots ("01-launch.png": two digits, a dash, a step, ".png")
// and the app's log. A run lists each file it writes there in kRunFilesListName (one name a line,
// the name listed before the file is written); a run that reuses a folder removes first the files
// that list names which have the shape of its own, and nothing else: a user's "12-mine.png" stays.
// A folder that still holds something under a name a run writes (runWritesFile: the log, or a
// screenshot of one of the runner's steps), which no run listed or which is no regular file any more,
// is the user's: the run is refused before any step rather than write over it. A list that cannot be
// read refuses the run too.
inline constexpr const char* kAppLogFileName = "app.log";
inline constexpr const char* kRunFilesListName = ".phone-run-files";
bool isRunFolderFile(const std::string& name);
bool runWritesFile(const std::string& name);

struct ConnectJobOptions {
  // The scenario's name in the result line; empty: the hotspot scenario's name.
  std::string name;
  hotspot::Scenario scenario = hotspot::Scenario::Gateway;
  Road road = Road::Login;
  // The run folder, where the screenshots and the app's log go; empty: a new folder of the run's own,
  // "out/run-<local time>" under the current folder ("-2", "-3", ... added when that name is taken:
  // two runs started in the same second). A relative one is taken from the current folder.
  std::string outputFolder;
  // The app's log also goes to standard error.
  bool verbose = false;
  // The phone's Wi-Fi MAC; empty: the device environment's default.
  std::string mac;
  // Real seconds each step may take.
  double stepDeadline = 60;
  // The static host's pace of the speed-test file in bytes per second; set: the speed road runs.
  std::optional<double> speedTestRate;
  // The browse road runs once online.
  bool browse = false;
  // The WeChat client app is installed (none: only in the wechat scenario).
  std::optional<bool> wechatClient;
  // The QQ client app is installed with these schemes (none: not installed).
  std::optional<qqclient::Preset> qqClient;
  // The Weibo share road runs once online.
  bool weiboShare = false;
  // The Weibo client app is installed (none: only with the Weibo share road).
  std::optional<bool> weiboClient;
  // The Weibo web-page road runs once online (the client left out).
  bool weiboWebAuth = false;
  // The QQ registration road runs once online.
  bool qqRegister = false;
  // The task list's share road runs once online (the Weibo and WeChat clients installed unless said).
  bool share = false;
  // The same three shares, each answered after the app was ended in the background and started again.
  bool shareRestart = false;
  // The same three shares, each completion lost (refused, cut, the app ended) and told again later.
  bool shareRetry = false;
  // The Register road, a wrong code refused first, then the sign-up's answer cut once the account is made.
  bool signUpCut = false;
  // The task list's SMS invitation road runs once online.
  bool invite = false;
  // The QZone share road runs once online.
  bool qzoneShare = false;
  // The QZone web-share road runs once online.
  bool qzoneWebShare = false;
  // The QQ Open API road runs once online (the QQ client installed then, taking logins).
  bool qqOpenApi = false;
  bool weiboSmsLogin = false;
  // The default browser is installed (tools/browser): web pages the app opens are recorded.
  bool browser = false;
  // The run ends after launch, once the Weibo kit's install id is fetched and stored.
  bool weiboRegister = false;
  // After launch (the install id fetched) the app goes to the background and back twice, then the
  // upload period passes; the run ends once the world holds the kit's start and end records.
  bool weiboStats = false;
  // The QQ login road runs once online (it installs the QQ client it needs itself).
  bool qqLogin = false;
  // The QQ head picture road runs once online (the QQ client installed then, taking logins).
  bool qqHeadPicture = false;
  // The Weibo host-app road runs once online (the Weibo client left out).
  bool weiboHost = false;
  // The QQ host-app road runs once online (it installs the QQ and QZone clients it needs itself).
  bool qqHost = false;
  // Test hook: called with each screenshot's path just before it is written.
  std::function<void(const std::string& path)> beforeScreenshot;
  // Test hook: called with the run folder's list's path just before the run asks for its lock.
  std::function<void(const std::string& path)> beforeListLocked;
};

// The speed scenarios: "speed" (the static host's fast rate) and "speed-slow" (its slow rate, under
// 50 K/s); both run on the gateway scenario. None for other names.
std::optional<ConnectJobOptions> speedScenario(std::string_view name);
// The roads that run once online on the gateway scenario, by name (the names below), with the
// client apps each needs; none for other names.
std::optional<ConnectJobOptions> roadScenario(std::string_view name);
// Their names, in the order above.
std::vector<std::string> roadScenarioNames();

// Lets the screen settle before a screenshot: runs what is due until no request, picture download or
// address-book answer of the app is on its way and a pass of the main queue finds nothing in it (the
// clock standing still, for at most `realSeconds` of real time), and no animation runs (frames of
// virtual time, at most ten seconds of them), so that a picture never depends on timing. False when
// something was still on its way at the deadline. Main thread.
bool settle(ui::TestDriver& driver, double realSeconds);

// Launches the app as the phone does: the launch, then what opened it (a URL another app opens; none:
// the user's tap on its icon), then the app active, as it is on the screen. Every road of the runner,
// a script's included, launches the app through here. False when the app did not launch. Main thread.
bool launchApp(const std::function<void()>& openedBy = {});

// Why the options do not fit the road (a client option on a road that brings its own clients or runs
// without one), or none.
std::optional<std::string> refusedOption(const ConnectJobOptions& options);

// The connection state the scenario's road ends in.
int expectedFinalState(hotspot::Scenario scenario);

// Runs the job, printing the steps to `out` and, last, one result line:
//   "result: <name> ok|FAILED|not run, run folder <absolute path>"
// The app's log (base::log) goes to the run folder's kAppLogFileName meanwhile (and, verbose, to
// standard error, `out` then made line-buffered so that the two keep their order: pass a stream not
// written to yet). Options that refusedOption refuses, and a device MAC that is none, print the
// reason to `err` and answer 2 with no run, no run folder and no result line. A run folder that
// cannot be made, read, cleared of the last run's files or written, or that holds a file of the
// user's under a name the run writes, prints the reason to `err` and answers 2. A screenshot that
// cannot be written fails the run (1), its reason printed under its step. See above for the answer.
int runConnectJob(const ConnectJobOptions& options, std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace phone
