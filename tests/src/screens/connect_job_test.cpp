// The main job end to end, headless: the hotspot world in this process, the app launched, the
// connection road walked to the scenario's final state, a screenshot per step.

#include "tools/phone/connect_job.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "tests/support/temp_dir.h"
#include "tools/qq_client/qq_client.h"

namespace {

class JobFolderTest : public testing::Test {
 protected:
  testsupport::TempDir tmp_{"lw-job-test"};
  const std::filesystem::path root_ = tmp_.path();
};

class ConnectJobTest : public JobFolderTest, public testing::WithParamInterface<hotspot::Scenario> {};

// Runs the job; answers its exit code and fills *printed (and *errors, given, with standard error).
int run(phone::ConnectJobOptions options, const std::filesystem::path& out, std::string* printed,
        std::string* errors = nullptr) {
  options.outputFolder = out.string();
  char *text = nullptr, *errorText = nullptr;
  size_t size = 0, errorSize = 0;
  std::FILE* stream = open_memstream(&text, &size);
  std::FILE* errorStream = errors ? open_memstream(&errorText, &errorSize) : stderr;
  if (!stream || !errorStream) return -1;
  int code = phone::runConnectJob(options, stream, errorStream);
  std::fclose(stream);
  *printed = std::string(text, size);
  free(text);
  if (errors) {
    std::fclose(errorStream);
    *errors = std::string(errorText, errorSize);
    free(errorText);
  }
  return code;
}

std::string contentsOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_P(ConnectJobTest, EndsInTheScenarioState) {
  phone::ConnectJobOptions options;
  options.scenario = GetParam();
  std::string printed;
  int code = run(options, root_ / "out", &printed);
  EXPECT_EQ(code, 0) << printed;
  const int expected = phone::expectedFinalState(GetParam());
  EXPECT_NE(printed.find("final state: " + std::to_string(expected) + " "), std::string::npos) << printed;
  EXPECT_TRUE(std::filesystem::exists(root_ / "out" / "01-launch.png")) << printed;
  // The world's probe site and gateway record every header: the account's signature, the device id and
  // the node never reached them, whichever road the hotspot took the phone down.
  EXPECT_NE(printed.find("probe site and gateway: none of the app's identity headers: ok\n"),
            std::string::npos)
      << printed;
  if (GetParam() == hotspot::Scenario::Gateway) {
    // The phone's road: the user tab, the log-in screen, then the connection screen.
    // The node the connection screen fetched shows the node's rows on the user page.
    for (const char* step :
         {"> user-tab", "user page: 未登录 | 会员购买 | 快速充值 | 我的翎豆 | 客服支持", "> log-in-screen",
          "screen: UserLoginVC", "> logged-in", "toast: 登录成功", "logged in as 13800138000",
          "> connect-tab", "点击按钮上网 [上网]", "网络连接成功"})
      EXPECT_NE(printed.find(step), std::string::npos) << step << "\n" << printed;
    EXPECT_TRUE(std::filesystem::exists(root_ / "out" / "02-user-tab.png")) << printed;
    // Analytics started once at launch (by the WeChat registration): the collector got the session
    // event and the one move to the background.
    for (const char* line : {"analytics collector: ", "  event 2 session "})
      EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
    size_t backgrounds = 0;
    for (size_t at = printed.find(" onBackground_WX\n"); at != std::string::npos;
         at = printed.find(" onBackground_WX\n", at + 1))
      ++backgrounds;
    EXPECT_EQ(backgrounds, 1u) << printed;
  }
  if (GetParam() == hotspot::Scenario::DeviceLimit) {
    EXPECT_NE(printed.find("device dialog: shown"), std::string::npos) << printed;
  }
  // A tap the app answers with nothing on screen is told, not left to look like a missed tap.
  const bool told = printed.find(
                        "  the tap showed nothing: the app stays NetworkStatusNoGateway (the gateway's "
                        "redirect gave it nothing to log in with)\n") != std::string::npos;
  EXPECT_EQ(told, GetParam() == hotspot::Scenario::NoGatewayParams) << printed;
  // The app's log is in the run folder, without an error: the world gives every setting the app reads.
  std::ifstream log(root_ / "out" / phone::kAppLogFileName);
  ASSERT_TRUE(log) << printed;
  size_t lines = 0;
  for (std::string line; std::getline(log, line); ++lines)
    EXPECT_EQ(line.find(" ERROR "), std::string::npos) << line;
  EXPECT_GT(lines, 0u);
  // Standard output ends with the one result line.
  const std::string result = "result: " + std::string(hotspot::scenarioName(GetParam())) +
                             " ok, run folder " + (root_ / "out").string() + "\n";
  EXPECT_TRUE(printed.ends_with(result)) << printed;
}

// A run folder used before loses the files the earlier run listed as its own, and nothing else: a
// user's file named like a screenshot stays, and so does what a hand-edited list points elsewhere.
TEST_F(JobFolderTest, AReusedRunFolderLosesOnlyTheFilesTheRunnerListed) {
  const auto folder = root_ / "again";
  std::filesystem::create_directories(folder / "12-kept-folder.png");
  for (const char* name :
       {"01-launch.png", "42-old-step.png", "app.log", "notes.txt", "1-short.png", "ab-x.png", "12-mine.png"})
    std::ofstream(folder / name) << "old";
  std::ofstream(root_ / "07-outside.png") << "theirs";
  std::filesystem::create_symlink(folder / "notes.txt", folder / "43-link.png");
  std::ofstream(folder / phone::kRunFilesListName)
      << "app.log\n01-launch.png\n42-old-step.png\nnotes.txt\n12-kept-folder.png\n43-link.png\n"
         "../07-outside.png\n";
  phone::ConnectJobOptions options;
  options.scenario = hotspot::Scenario::NoInternet;
  std::string printed;
  ASSERT_EQ(run(options, folder, &printed), 0) << printed;
  EXPECT_FALSE(std::filesystem::exists(folder / "42-old-step.png"));
  for (const char* name :
       {"notes.txt", "1-short.png", "ab-x.png", "12-kept-folder.png", "43-link.png", "12-mine.png"})
    EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
  EXPECT_TRUE(std::filesystem::exists(root_ / "07-outside.png"));
  std::ifstream launch(folder / "01-launch.png", std::ios::binary), log(folder / phone::kAppLogFileName);
  std::string head(4, '\0'), first;
  launch.read(head.data(), 4);
  std::getline(log, first);
  EXPECT_EQ(head, "\x89PNG");
  EXPECT_NE(first, "old");
  // This run's list names what it wrote, the log first.
  std::ifstream list(folder / phone::kRunFilesListName);
  std::vector<std::string> listed;
  for (std::string line; std::getline(list, line);) listed.push_back(line);
  ASSERT_GE(listed.size(), 2u);
  EXPECT_EQ(listed[0], phone::kAppLogFileName);
  EXPECT_EQ(listed[1], "01-launch.png");
  for (const auto& name : listed) EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
  EXPECT_TRUE(phone::isRunFolderFile("07-speed-measured.png"));
  EXPECT_FALSE(phone::isRunFolderFile("07-.txt"));
}

// A reused folder that holds something of the user's under a name the run writes (its log, a step's
// screenshot), which no run listed or which is no longer the file a run wrote, is refused before any
// step: nothing of the user's is written over, and the name is on standard error.
TEST_F(JobFolderTest, AFileOfTheUsersUnderANameTheRunWritesRefusesTheFolder) {
  struct Case {
    const char* what;
    const char* name;
    bool listed;  // the list names it, but the user put a link there
  } cases[] = {
      {"the user's log", "app.log", false},
      {"the user's picture", "01-launch.png", false},
      {"a link in place of a listed picture", "02-user-tab.png", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto folder = root_ / ("again-" + std::to_string(++n));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "mine.txt") << "the user's own";
    if (c.listed) {
      std::filesystem::create_symlink(folder / "mine.txt", folder / c.name);
      std::ofstream(folder / phone::kRunFilesListName) << c.name << "\n";
    } else {
      std::ofstream(folder / c.name) << "the user's own";
    }
    phone::ConnectJobOptions options;
    options.scenario = hotspot::Scenario::NoInternet;
    std::string printed, errors;
    EXPECT_EQ(run(options, folder, &printed, &errors), 2) << printed;
    EXPECT_NE(errors.find((folder / c.name).string()), std::string::npos) << errors;
    EXPECT_EQ(printed.find("> launch"), std::string::npos) << printed;
    EXPECT_TRUE(contentsOf(folder / c.name) == "the user's own") << "written over";
    EXPECT_EQ(std::filesystem::is_symlink(folder / c.name), c.listed);
  }
}

// The runner's files a folder holds, and the names its list gives.
std::set<std::string> runFilesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (phone::isRunFolderFile(e.path().filename().string())) names.insert(e.path().filename().string());
  return names;
}
std::set<std::string> listedIn(const std::filesystem::path& folder) {
  std::ifstream list(folder / phone::kRunFilesListName);
  std::set<std::string> names;
  for (std::string name; std::getline(list, name);) names.insert(name);
  return names;
}

// Two runs without a run folder started in the same second (one clock moment here), the first still
// writing (its list locked) when the second starts: each writes into a folder of its own, which
// nothing else had, and each folder's list names what its run wrote there and nothing else (a name
// listed in another folder would have a later run remove the user's file of that name).
TEST_F(JobFolderTest, TwoDefaultRunsInTheSameSecondHaveAFolderEach) {
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(root_);
  base::VirtualClock clock;
  std::vector<std::filesystem::path> folders;
  int firstRunsLock = -1;
  for (int i = 0; i < 2; ++i) {
    phone::ConnectJobOptions options;
    options.scenario = hotspot::Scenario::NoInternet;
    std::string printed;
    EXPECT_EQ(run(options, {}, &printed), 0) << printed;
    const size_t at = printed.rfind(", run folder ");
    ASSERT_NE(at, std::string::npos) << printed;
    folders.emplace_back(printed.substr(at + 13, printed.size() - at - 14));
    if (i == 0) {
      firstRunsLock = ::open((folders[0] / phone::kRunFilesListName).c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_EQ(::flock(firstRunsLock, LOCK_EX | LOCK_NB), 0);
    }
  }
  ::close(firstRunsLock);
  std::filesystem::current_path(cwd);
  EXPECT_NE(folders[0], folders[1]);
  for (const auto& folder : folders) {
    EXPECT_EQ(folder.parent_path(), root_ / "out") << folder;
    EXPECT_TRUE(std::filesystem::exists(folder / "01-launch.png")) << folder;
    EXPECT_TRUE(std::filesystem::exists(folder / phone::kAppLogFileName)) << folder;
    EXPECT_EQ(listedIn(folder), runFilesIn(folder)) << folder;
  }
}

// Another run given the same folder opened the list this run made and locked it first: this run is
// refused, and that run's list stays where it is (without it, a third run would write into the
// folder beside that one).
TEST_F(JobFolderTest, ARunRefusedAtTheLockLeavesTheOtherRunsList) {
  const auto folder = root_ / "raced";
  int other = -1;
  phone::ConnectJobOptions options;
  options.scenario = hotspot::Scenario::NoInternet;
  options.beforeListLocked = [&](const std::string& path) {
    if (other >= 0) return;
    other = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  };
  std::string printed, errors;
  EXPECT_EQ(run(options, folder, &printed, &errors), 2) << printed;
  EXPECT_NE(errors.find("phone: cannot use " + folder.string() + ": "), std::string::npos) << errors;
  struct stat held {
  }, named{};
  ASSERT_EQ(::fstat(other, &held), 0);
  ::close(other);
  ASSERT_EQ(::stat((folder / phone::kRunFilesListName).c_str(), &named), 0) << "the other run's list went";
  EXPECT_EQ(named.st_ino, held.st_ino);
}

// The list this run opened was removed before it could lock it (by the run that held it, refusing
// the folder): the run does not hold that one, which no longer lists anything, but the list under
// the folder's name, and that list names what the run wrote.
TEST_F(JobFolderTest, AListRemovedBeforeTheLockIsOpenedAgain) {
  const auto folder = root_ / "raced";
  bool removed = false;
  phone::ConnectJobOptions options;
  options.scenario = hotspot::Scenario::NoInternet;
  options.beforeListLocked = [&](const std::string& path) {
    if (!std::exchange(removed, true)) {
      ASSERT_EQ(::unlink(path.c_str()), 0);
    }
  };
  std::string printed;
  EXPECT_EQ(run(options, folder, &printed), 0) << printed;
  EXPECT_TRUE(removed);
  EXPECT_TRUE(std::filesystem::exists(folder / "01-launch.png"));
  EXPECT_EQ(listedIn(folder), runFilesIn(folder));
}

// A list of the runner's files that cannot be read (here: past the size the runner reads) stops the run
// before it starts: what it names would otherwise be taken for the user's, and the list would be lost.
TEST_F(JobFolderTest, AListThatCannotBeReadStopsTheRun) {
  const auto folder = root_ / "again";
  std::filesystem::create_directories(folder);
  std::string list;
  while (list.size() <= (1u << 20)) list += "42-old-step.png\n";
  std::ofstream(folder / phone::kRunFilesListName) << list;
  phone::ConnectJobOptions options;
  options.scenario = hotspot::Scenario::NoInternet;
  std::string printed, errors;
  EXPECT_EQ(run(options, folder, &printed, &errors), 2) << printed;
  EXPECT_NE(errors.find("phone: cannot read " + (folder / phone::kRunFilesListName).string() + ": "),
            std::string::npos)
      << errors;
  EXPECT_TRUE(contentsOf(folder / phone::kRunFilesListName) == list) << "the list was lost";
  EXPECT_FALSE(std::filesystem::exists(folder / phone::kAppLogFileName));
}

// A folder another run is writing into (it holds the folder's list locked) is refused before any step:
// that run's log and pictures stay, neither run's are mixed with the other's.
TEST_F(JobFolderTest, AFolderAnotherRunIsUsingIsRefused) {
  const auto folder = root_ / "busy";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / phone::kRunFilesListName) << "app.log\n01-launch.png\n";
  std::ofstream(folder / phone::kAppLogFileName) << "the other run's log";
  std::ofstream(folder / "01-launch.png") << "the other run's picture";
  const int other = ::open((folder / phone::kRunFilesListName).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  phone::ConnectJobOptions options;
  options.scenario = hotspot::Scenario::NoInternet;
  std::string printed, errors;
  EXPECT_EQ(run(options, folder, &printed, &errors), 2) << printed;
  ::close(other);
  EXPECT_NE(errors.find("phone: cannot use " + folder.string() + ": "), std::string::npos) << errors;
  EXPECT_EQ(printed.find("> launch"), std::string::npos) << printed;
  EXPECT_TRUE(contentsOf(folder / phone::kAppLogFileName) == "the other run's log");
  EXPECT_TRUE(contentsOf(folder / "01-launch.png") == "the other run's picture");
  EXPECT_TRUE(contentsOf(folder / phone::kRunFilesListName) == "app.log\n01-launch.png\n");
}

// A screenshot that cannot be written leaves the user without the step's picture: the run fails, the
// reason under the step.
TEST_F(JobFolderTest, AScreenshotThatCannotBeWrittenFailsTheRun) {
  phone::ConnectJobOptions options;
  options.scenario = hotspot::Scenario::NoInternet;
  options.beforeScreenshot = [](const std::string& path) {
    if (path.ends_with("/01-launch.png")) std::filesystem::create_directory(path);
  };
  std::string printed;
  EXPECT_EQ(run(options, root_ / "out", &printed), 1) << printed;
  EXPECT_NE(printed.find("> launch\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("  screenshot failed: "), std::string::npos) << printed;
  EXPECT_NE(printed.find("screenshots: 1 could not be written, the first of step launch: FAILED\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("result: no-internet FAILED, run folder "), std::string::npos) << printed;
}

class SpeedRoadTest : public JobFolderTest, public testing::WithParamInterface<const char*> {};

// The speed road at the host's fast and slow rates, headless: the drawer's label shows the paced
// speed, or (under 50 K/s) the report is submitted and recorded.
TEST_P(SpeedRoadTest, MeasuresAndShowsOrReportsTheRate) {
  const std::string name = GetParam();
  auto options = phone::speedScenario(name);
  ASSERT_TRUE(options);
  std::string printed;
  EXPECT_EQ(run(*options, root_ / name, &printed), 0) << printed;
  EXPECT_NE(printed.find(name == "speed" ? "speed: drawer shows " : "speed report: 1 recorded"),
            std::string::npos)
      << printed;
  bool measured = false;
  for (const auto& e : std::filesystem::directory_iterator(root_ / name)) {
    const std::string file = e.path().filename().string();
    measured |= file.ends_with("-speed-measured.png");
    // Every screenshot's path is printed, the speed steps' too.
    if (file.ends_with(".png")) {
      EXPECT_NE(printed.find("  screenshot: " + e.path().string() + "\n"), std::string::npos) << file;
    }
  }
  EXPECT_TRUE(measured) << printed;
}

INSTANTIATE_TEST_SUITE_P(Rates, SpeedRoadTest, testing::Values("speed", "speed-slow"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

// The same road gives the same pictures: every screenshot waits for the step's replies, picture
// downloads and animations, so timing cannot change what it shows, and the times on the screen come
// from the run's clock. Two runs of one road: the WeChat one, which has them all; the device limit's,
// whose dialog lists the devices' times; the slow speed road's, whose steps pass the sliding banner.
class SameScreenshotsTest : public JobFolderTest, public testing::WithParamInterface<const char*> {};

TEST_P(SameScreenshotsTest, ScreenshotsAreTheSameEveryRun) {
  std::vector<std::map<std::string, std::string>> runs;
  for (int run = 0; run < 2; ++run) {
    const std::string name = GetParam();
    phone::ConnectJobOptions options;
    if (auto speed = phone::speedScenario(name))
      options = *speed;
    else
      options.scenario = *hotspot::scenarioFromName(name);
    const auto folder = root_ / ("out" + std::to_string(run));
    options.outputFolder = folder.string();
    std::FILE* out = std::fopen("/dev/null", "w");
    ASSERT_TRUE(out);
    EXPECT_EQ(phone::runConnectJob(options, out), 0);
    std::fclose(out);
    std::map<std::string, std::string> pictures;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      if (e.path().extension() != ".png") continue;  // the log has the times of its lines
      std::ifstream in(e.path(), std::ios::binary);
      pictures[e.path().filename()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_TRUE(pictures.count("01-launch.png"));
    runs.push_back(std::move(pictures));
  }
  ASSERT_EQ(runs[1].size(), runs[0].size());
  for (const auto& [name, bytes] : runs[0])
    EXPECT_TRUE(runs[1][name] == bytes) << name << " differs in the second run";
}

INSTANTIATE_TEST_SUITE_P(Roads, SameScreenshotsTest, testing::Values("wechat", "device-limit", "speed-slow"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

TEST(RegisterRoadTest, ANewNumberRegistersLogsInAndGetsOnline) {
  testsupport::TempDir dir("lw-job-test");
  phone::ConnectJobOptions options;
  options.road = phone::Road::Register;
  std::string printed;
  int code = run(options, dir.path() / "out", &printed);
  EXPECT_EQ(code, 0) << printed;
  for (const char* step : {"screen: InputPhoneVC", "screen: InputCodeVC", "toast: 验证码发送成功",
                           "> registered", "logged in as 13900000000", "final state: 2 "})
    EXPECT_NE(printed.find(step), std::string::npos) << step << "\n" << printed;
}

// The sign-up's answer cut once the world made the account: the app asks whether the number is registered
// and logs in with it, never telling the user the sign-up failed or the code was wrong; a wrong code typed
// before it still shows the back end's refusal.
TEST(RegisterRoadTest, ASignUpWhoseAnswerWasCutEndsLoggedInWithTheNewAccount) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario(phone::kRegisterCutScenario);
  ASSERT_TRUE(options);
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* step :
       {"> refused", "toast: 验证码错误", "> register-cut", "register-cut: the sign-up's answer cut",
        "logged in as 13900000000", "final state: 2 "})
    EXPECT_NE(printed.find(step), std::string::npos) << step << "\n" << printed;
  EXPECT_EQ(printed.find("FAILED"), std::string::npos) << printed;
}

// The browse road through the mobile site: the navigation tab's link opens the web screen, back, the
// about screen's feedback page, which the site received with the app's identity.
TEST(BrowseRoadTest, TheNavigationTabAndTheFeedbackPageOpenInTheWebScreen) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("browse");
  ASSERT_TRUE(options);
  EXPECT_FALSE(phone::roadScenario("speed"));
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* step :
       {"navigation page: \"小翎导航\": 今日资讯", "> site-link", "screen: WebviewVC \"今日资讯\"", "> back",
        "screen: AboutUsVC", "screen: WebviewVC \"意见反馈\"",
        "the feedback page carried the app's identity: ok"})
    EXPECT_NE(printed.find(step), std::string::npos) << step << "\n" << printed;
}

// The Weibo share road: the task screen's share reaches the Weibo client on the phone, whose answer
// reaches the app's delegate with the share's user info, and the user sees the success toast and the
// points alert.
TEST(WeiboShareRoadTest, TheClientTakesTheShareAndTheDelegateGetsItsAnswer) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("weibo-share");
  ASSERT_TRUE(options);
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* step :
       {"> weibo-share", "weibo-share: toast \"分享成功\" shown, alert \"您已经获得了",
        "weibo client: 1 URLs received", "request WBSendMessageToWeiboRequest id ",
        "\"小翎WiFi，连接你我\" http://127.0.0.1:", "/dl thumbnail ", ", answered status 0",
        "the app's delegate got WBSendMessageToWeiboResponse status 0 with 6 user-info "
        "entries: ok"})
    EXPECT_NE(printed.find(step), std::string::npos) << step << "\n" << printed;
}

// Without the client the task screen's toast says so, as the road expects.
TEST(WeiboShareRoadTest, WithoutTheClientTheAppsToastSaysSo) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("weibo-share");
  ASSERT_TRUE(options);
  options->weiboClient = false;
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  EXPECT_NE(printed.find("weibo-share: without the client, toast \"您没有安装微博客户端！\" shown: ok"),
            std::string::npos)
      << printed;
}

// The Weibo web-page road: without the Weibo client a host app's authorisation is granted on the
// kit's page and its share goes through the kit's composer page, each answered with success; every
// page has its screenshot.
TEST(WeiboWebAuthRoadTest, TheKitsPagesAuthoriseAndShareWithoutTheClient) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("weibo-web-auth");
  ASSERT_TRUE(options);
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* step : {"> weibo-web-auth", "> weibo-auth-granted",
                           "weibo web auth: the app's delegate got WBAuthorizeResponse status 0: ok",
                           "> weibo-web-share", "> weibo-share-sent",
                           "weibo web share: the app's delegate got WBSendMessageToWeiboResponse status 0, "
                           "1 statuses on the world: ok"})
    EXPECT_NE(printed.find(step), std::string::npos) << step << "\n" << printed;
  size_t pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "out")) {
    const std::string name = entry.path().filename().string();
    pages += name.ends_with("-weibo-web-auth.png") || name.ends_with("-weibo-web-share.png");
  }
  EXPECT_EQ(pages, 2u);
}

// The QQ set-up: making the login facade as the task screen does leaves the app's record, with the
// package's icons, for the QQ client and fetches the server policy and the share limit, though the
// facade goes at once.
TEST(QQRegisterRoadTest, TheClientHoldsTheRecordAndThePolicyCallsAreAnswered) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("qq-register");
  ASSERT_TRUE(options);
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* step : {"> qq-register", "icons: Icon.png(", " Icon@2x.png(",
                           "qq register: plug-in record held by the client with both icons, policy and "
                           "share-limit calls answered: ok"})
    EXPECT_NE(printed.find(step), std::string::npos) << step << "\n" << printed;
}

// Without the client, the set-up leaves the app's record for a QQ client all the same, and the run
// says that none is installed to read it.
TEST(QQRegisterRoadTest, WithoutTheClientTheRecordIsLeftForNone) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("qq-register");
  ASSERT_TRUE(options);
  options->qqClient = qqclient::Preset::None;
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* step :
       {"qq register: plug-in record left for a QQ client (none installed) with both icons, "
        "policy and share-limit calls answered: ok",
        "qq client: not installed\n", "  left for it: "})
    EXPECT_NE(printed.find(step), std::string::npos) << step << "\n" << printed;
  EXPECT_EQ(printed.find("held by the client"), std::string::npos) << printed;
}

// The Weibo registration: at launch the kit fetches its install id from the world's Weibo host over
// TLS with an encrypted fingerprint the world reads and checks, and stores it. The run ends with the
// lists of the apps it installed, as every road does.
TEST(WeiboRegisterRoadTest, TheKitFetchesAndStoresItsInstallId) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("weibo-register");
  ASSERT_TRUE(options);
  options->weiboClient = true;
  options->browser = true;
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* step : {"weibo register: 1 aid fetches, the world's checks passed, aid stored: ok",
                           "weibo client: 0 URLs received\n", "browser: 0 pages opened\n"})
    EXPECT_NE(printed.find(step), std::string::npos) << step << "\n" << printed;
}

// The Weibo statistics: the app's moves to the background and back become records the kit uploads
// to the world's Weibo host over TLS once the upload period has passed; the world checks the upload
// (its sign with the statistics salt setting, its length) and keeps the records.
TEST(WeiboStatsRoadTest, TheWorldHoldsTheKitsStartAndEndRecords) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("weibo-stats");
  ASSERT_TRUE(options);
  options->browser = true;
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* line :
       {"weibo statistics host: 1 uploads\n",
        "  upload: checks passed, aid present, channel AppStore, version ", ", length 4\n",
        "    record type 0\n", "    record type 1\n",
        "weibo stats: the world holds 2 start and 2 end records: ok", "browser: 0 pages opened\n"})
    EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
}

// The share road: the connection screen's tile opens the task list, whose Weibo, WeChat and QZone
// rows are answered by their clients with success: the toast, the points alert and the world's
// points. Without a client the app says so and nothing is credited.
TEST(TaskRoadTest, TheTileOpensTheTaskListAndEachShareEarnsItsPoints) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("share");
  ASSERT_TRUE(options);
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* step :
       {"> task-tile", "screen: ShareTaskVC", "分享到微博送翎豆 (4)", "> weibo-row",
        "weibo-row: toast \"分享成功\" shown, alert \"您已经获得了10翎豆\": ok", "> wechat-row",
        "wechat-row: toast \"分享成功\" shown, alert \"您已经获得了10翎豆\": ok", "> qzone-row",
        "qzone-row: toast \"分享成功\" shown, alert \"您已经获得了10翎豆\": ok",
        "share: the world credited 30 points, expected 30: ok", "weibo client: 1 URLs received",
        "result: share ok"})
    EXPECT_NE(printed.find(step), std::string::npos) << step << "\n" << printed;
  // Each row's toast is printed once: with the screenshot that shows it, not again as one seen.
  for (const char* row : {"> weibo-row\n", "> wechat-row\n", "> qzone-row\n"}) {
    const size_t at = printed.find(row), end = printed.find("> ", at + 2);
    ASSERT_NE(at, std::string::npos) << row;
    const std::string part = printed.substr(at, end - at);
    EXPECT_NE(part.find("  toast: 分享成功\n"), std::string::npos) << part;
    EXPECT_EQ(part.find("toast seen: 分享成功"), std::string::npos) << part;
  }
}

// A client left out: its row ends with the toast that says so (not the toast of the row before) and
// earns nothing, and the road still ends well.
TEST(TaskRoadTest, WithoutTheWeChatClientTheAppSaysSoAndThatShareEarnsNothing) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("share");
  ASSERT_TRUE(options);
  options->wechatClient = false;
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  EXPECT_NE(printed.find("wechat-row: without the client, toast \"您还没有安装微信客户端！\" shown: ok"),
            std::string::npos)
      << printed;
  const size_t row = printed.find("> wechat-row"), verdict = printed.find("wechat-row: without");
  ASSERT_LT(row, verdict) << printed;
  EXPECT_EQ(printed.substr(row, verdict - row).find("toast seen: 分享成功"), std::string::npos)
      << "the Weibo row's toast is not the WeChat row's\n"
      << printed;
  EXPECT_NE(printed.find("share: the world credited 20 points, expected 20: ok"), std::string::npos)
      << printed;
}

// A share whose answer comes after the app was ended in the background and launched again credits its
// task once (Weibo, WeChat, QZone): the kit's wait kept the task, the toast and the points alert show
// on the main tab, a replay of the answer earns nothing, and the world holds each task's points once.
TEST(TaskRoadTest, AShareAnsweredAfterTheAppWasEndedCreditsItsTaskOnce) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("share-restart");
  ASSERT_TRUE(options);
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* row : {"weibo-row", "wechat-row", "qzone-row"}) {
    const std::string shown =
        std::string(row) +
        ": answered after the restart, toast \"分享成功\" shown, alert \"您已经获得了10翎豆\": ok";
    const std::string once = std::string(row) + ": the same answer opened again";
    EXPECT_NE(printed.find(shown), std::string::npos) << shown << "\n" << printed;
    EXPECT_NE(printed.find(once), std::string::npos) << once << "\n" << printed;
  }
  EXPECT_EQ(printed.find("FAILED"), std::string::npos) << printed;
  EXPECT_NE(printed.find("share-restart: the world credited 30 points, expected 30: ok"), std::string::npos)
      << printed;
}

// With an old QQ client the QZone share goes to the kit's share page in the browser; the browser's result
// after the app was ended and launched again is read by the kit (registered at launch) and credited once.
TEST(TaskRoadTest, AQZoneShareAnsweredInTheBrowserAfterARestartIsCreditedOnce) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("share-restart");
  ASSERT_TRUE(options);
  options->qqClient = qqclient::Preset::Old;
  options->browser = true;
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* line :
       {"qzone-row: answered after the restart, toast \"分享成功\" shown, alert \"您已经获得了10翎豆\": ok",
        "share-restart: the world credited 30 points, expected 30: ok"})
    EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
  EXPECT_EQ(printed.find("FAILED"), std::string::npos) << printed;
}

// A completion the world refuses (500), one it cuts before acting, and one lost to the app's end as the
// answer came are each credited once: at the next launch or the return to the app.
TEST(TaskRoadTest, ALostCompletionIsCreditedOnceLater) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("share-retry");
  ASSERT_TRUE(options);
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* row : {"weibo-row", "wechat-row", "qzone-row"}) {
    const std::string line = std::string(row) + ": the completion ";
    const size_t at = printed.find(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << printed;
    EXPECT_NE(printed.substr(at, printed.find('\n', at) - at).find("credited once: ok"), std::string::npos)
        << printed;
  }
  EXPECT_NE(printed.find("share-retry: the world credited 30 points, expected 30, nothing told after: ok"),
            std::string::npos)
      << printed;
  // A launch in the runner is the phone's: the app is active after it, so the screen after each launch
  // (the Weibo and QZone rows are told again at the next one) shows the Wi-Fi the phone is on, never the
  // header of a phone without one.
  for (const char* row : {"> weibo-row\n", "> qzone-row\n"}) {
    const size_t at = printed.find(row);
    ASSERT_NE(at, std::string::npos) << row << printed;
    const std::string shown = printed.substr(at, printed.find("\n> ", at + 1) - at);
    EXPECT_NE(shown.find("(Wi-Fi 1)"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" | 已连接"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("WiFi未开启或未连接"), std::string::npos) << shown;
  }
}

// The invitation road: a typed number and two picked contacts (names ending in digits) are invited;
// the world logs exactly those numbers, and the success screen's way back ends on the task list.
TEST(TaskRoadTest, ATypedNumberAndTwoPickedContactsAreInvited) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("invite");
  ASSERT_TRUE(options);
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* step :
       {"screen: InviteRegisterVC", "screen: SMSInviteVC", "screen: ContactSelectVC",
        "screen: InviteSuccessVC", "success screen: 13312345678 | Room 12   13500135000 | 10086   10086",
        "invite: the world reached 13312345678 13500135000 10086; back on the task list: ok"})
    EXPECT_NE(printed.find(step), std::string::npos) << step << "\n" << printed;
  EXPECT_NE(printed.find("-contacts-ticked.png\n"), std::string::npos) << printed;
}

// The QZone share: the first send waits for the preview, which comes from the world; the message
// then reaches the QQ client with it, and the client's answer reaches the app's delegate.
TEST(QZoneShareRoadTest, TheShareGoesWithThePreviewAndTheDelegateGetsTheAnswer) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("qzone-share");
  ASSERT_TRUE(options);
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* step :
       {"> qzone-share",
        "qzone share: first send answered 7 (sent once its preview is in), preview fetched from the world, "
        "client took "
        "it with the preview, the app's delegate got \"0\": ok"})
    EXPECT_NE(printed.find(step), std::string::npos) << step << "\n" << printed;
}

// The QZone web share: once the share limit turned the kit's web share on, the QZone share opens the
// world's page in the kit's window over the app; its share link closes the window and hands the app
// itself the result URL on "rezevaz" + the app id, which reaches the delegate once.
TEST(QZoneShareRoadTest, TheWebShareShowsTheWorldsPageAndItsLinkOpensTheResultURL) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("qzone-web-share");
  ASSERT_TRUE(options);
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* step :
       {"> qzone-web-page", "> qzone-web-result",
        "qzone web share: the share answered 0, the world's page showed in the kit window over "
        "the app, its share link closed the window, result URL rezevaz1104528960://127.0.0.1:",
        "/?#action=shareToQQ&result=complete&response=%7B%22ret%22%3A0%2C%22msg%22%3A%22ok%22%7D, "
        "which reached the delegate once, another app's success after it reached no one: ok"})
    EXPECT_NE(printed.find(step), std::string::npos) << step << "\n" << printed;
  EXPECT_NE(printed.find("-qzone-web-page.png\n"), std::string::npos) << printed;
}

// The phone as the QQ login kit's host app: a login through the QQ client, then, with the client
// removed, through the web page served by the world over TLS, each ending with rezevazDidLogin and the
// open id of its grant. Between them a client login the user leaves in the client ends at the return,
// its grant goes from the pasteboard, and the client's late reply logs nobody in.
TEST(QQLoginRoadTest, TheClientThenTheWebPageLogTheUserIn) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("qq-login");
  ASSERT_TRUE(options);
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* step : {"> qq-login-client",
                           "qq login through the client: rezevazDidLogin, open id "
                           "0123456789ABCDEF0123456789ABCDEF: ok",
                           "> qq-login-left",
                           "qq login left in the client: ended once at the return, grant gone after the "
                           "return, late reply logged nobody in: ok",
                           "> qq-login-web",
                           "qq login through the web page: rezevazDidLogin, open id "
                           "FEDCBA9876543210FEDCBA9876543210: ok"})
    EXPECT_NE(printed.find(step), std::string::npos) << step << "\n" << printed;
  // The URLs the kit took for each login come before its verdict.
  const size_t took = printed.find("  kit took "), verdict = printed.find("qq login through the client: ");
  EXPECT_LT(took, verdict) << printed;
  EXPECT_EQ(printed.find("  kit took ", printed.find("qq login through the web page: ")), std::string::npos)
      << printed;
}

// The QQ Open API: the runner as the login kit's host app logs in through the QQ client, then the
// user's info and a share go to the world's Open API host over TLS, a photo goes to the cloud store in
// two chunks and comes back the same, three more calls are answered, and an incremental
// authorisation and a re-authorisation through the client end with rezevazDidUpdate.
TEST(QQOpenApiRoadTest, LoginUserInfoShareAndACloudPhotoThereAndBack) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("qq-open-api");
  ASSERT_TRUE(options);
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* step :
       {"> qq-login",
        "qq open api: login through the client: ok",
        "> qq-userinfo",
        "  reply: getUserInfoResponse: retCode 0, code 0, ",
        "小翎&lt;测试&gt;",
        "> qq-add-share",
        "  reply: addShareResponse: retCode 0, code 0, ",
        "> qq-cloud-upload",
        "  reply: cloud upload: retCode 0, code 0, file file-",
        "> qq-cloud-download",
        "  reply: cloud download: retCode 0, code 0, 600000 bytes, the uploaded file",
        "> qq-get_vip_info",
        "  reply: getVipInfoResponse: retCode 0, code 0, ",
        "> qq-list_album",
        "  reply: getListAlbumResponse: retCode 0, code 0, ",
        "> qq-check_page_fans",
        "  reply: checkPageFansResponse: retCode 0, code 0, ",
        "> qq-incr-auth",
        "> qq-reauth",
        "  callback: rezevazDidUpdate",
        "qq open api: user info with the nickname, a share kept by the world, a photo uploaded in 2 chunks "
        "and downloaded again, three more calls and two more permission logins: ok"})
    EXPECT_NE(printed.find(step), std::string::npos) << step << "\n" << printed;
  // The token never reaches the output.
  EXPECT_EQ(printed.find(qqclient::LoginAnswer().grant.at("access_token")), std::string::npos);
}

// The QQ head picture: the runner as the login kit's host app logs in through the QQ client and asks
// for the head picture; the kit's screen shows it with the nickname from the world, zoomed twice as
// large the 318-point frame cuts 478 pixels, "选取" sends them to the world over TLS, the success toast
// shows and the kit's window closes.
TEST(QQHeadPictureRoadTest, ZoomedCutOutReachesTheWorldAndTheToastShows) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("qq-head-picture");
  ASSERT_TRUE(options);
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* step :
       {"qq head picture: login through the client: ok", "> qq-head-screen",
        "screen: SetHeadImageViewController", "> qq-head-zoomed", "> qq-head-toast", "toast: 设置成功",
        "nickname on the screen: 小翎<测试>", "zoom 0.333 to 0.667, the world keeps a PNG of 478x478",
        "reply: setUserHeadpicResponse: retCode 0, code 0, {\"ret\":0,\"msg\":\"\"}",
        "qq head picture: the screen zoomed, the cut-out kept by the world, the toast shown and the window "
        "closed: ok"})
    EXPECT_NE(printed.find(step), std::string::npos) << step << "\n" << printed;
  for (const char* shot : {"-qq-head-screen.png\n", "-qq-head-zoomed.png\n", "-qq-head-toast.png\n"})
    EXPECT_NE(printed.find(shot), std::string::npos) << shot << "\n" << printed;
  EXPECT_EQ(printed.find(qqclient::LoginAnswer().grant.at("access_token")), std::string::npos);
}

// The Weibo kit's SMS log-in: a country from the picker, a number, the code the world sent to the
// SMS inbox, and one WBAuthorizeResponse with status 0 after the screen has gone.
TEST(WeiboSmsLoginRoadTest, TheAppGetsOneAuthorizeResponseFromTheSmsCode) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("weibo-sms-login");
  ASSERT_TRUE(options);
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* step : {"> weibo-sms-screen", "screen: WBMessageRegisterViewController",
                           "> country-picker", "screen: WBCountryCodeViewController", "> code-asked",
                           "countdown: 重新发送验证码(60s)", "> submit-hud", "hud: 发送中",
                           "weibo sms login: the world checked 2 calls, the app's delegate got "
                           "WBAuthorizeResponse status 0 with the number: ok"})
    EXPECT_NE(printed.find(step), std::string::npos) << step << "\n" << printed;
  for (const char* shot : {"-weibo-sms-screen.png\n", "-country-picker.png\n", "-submit-hud.png\n"})
    EXPECT_NE(printed.find(shot), std::string::npos) << shot << "\n" << printed;
}

// The runner as a host app of the Weibo kit, without the client: a quick authorisation's token, then
// the Open API, the invitation, follow, composer and hot-comments pages, the statistics and the
// log-out, each ending as the world holds it; every page has its screenshot.
TEST(WeiboHostRoadTest, EveryRoadOfAHostAppEndsAsTheWorldHoldsIt) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("weibo-host");
  ASSERT_TRUE(options);
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* step :
       {"weibo host quick authorisation: WBAuthorizeResponse status 0, user 5001000001: ok",
        "weibo host user info: user 5001000002: ",
        "weibo host friendship: friendship with 5001000002: "
        "following yes, followed by yes: ok",
        "weibo host invitation page: WBSDKAppRecommendResponse status 0, 1 invitations on the world: ok",
        "weibo host follow button: follow button \"已关注\": success, ",
        "weibo host composer: WBSendMessageToWeiboResponse status 0, the status with its picture on the "
        "world: ok",
        "weibo host hot-comments button: comments button \"微博热评\": success, code=0&count=1: ok",
        "weibo host statistics: page view kept, event kept on the world: ok",
        "weibo host log-out: log-out: ", ", the token revoked: ok",
        // The revoked token is not the host's any more.
        "; user 5001000001, no token\n"})
    EXPECT_NE(printed.find(step), std::string::npos) << step << "\n" << printed;
  EXPECT_EQ(printed.find(": FAILED"), std::string::npos) << printed;
  for (const char* shot : {"-weibo-recommend.png\n", "-weibo-follow.png\n", "-weibo-composer.png\n",
                           "-weibo-hot-comments.png\n"})
    EXPECT_NE(printed.find(shot), std::string::npos) << shot << "\n" << printed;
}

// The runner as a host app of the QQ kits: shares to a friend and to a group tribe answered by the QQ
// client, the online-status query as the world holds it, the invitation as a command to the QZone
// client, and the QZone client's request taken by the session delegate and answered back.
TEST(QQHostRoadTest, EveryRoadOfAHostAppEndsAsTheClientsAndTheWorldHoldIt) {
  testsupport::TempDir dir("lw-job-test");
  auto options = phone::roadScenario("qq-host");
  ASSERT_TRUE(options);
  std::string printed;
  EXPECT_EQ(run(*options, dir.path() / "out", &printed), 0) << printed;
  for (const char* step :
       {"qq host login: rezevazDidLogin, open id 0123456789ABCDEF0123456789ABCDEF: ok", "> qq-share-friend",
        "qq host share to a friend: sent 0, share to a friend: news \"小翎WiFi，连接你我\" preview ",
        "taken, answered error=0, the app's delegate got \"0\": ok", "> qq-share-tribe",
        "qq host share to a group tribe: sent 0, share to a group tribe: news \"小翎WiFi，连接你我\" "
        "preview ",
        "qq host online status: isOnlineResponse 10001 YES, 10002 NO: ok",
        "qq host invitation through the QZone client: QZone version 5, the client took the command "
        "AppInvitation, the session delegate heard responseDidReceived AppInvitation 0: ok",
        "qq host QZone request: onRezevazReq seq 7, platform 1, RezevazTextMessageObjV1 \"来自空间的邀请\"; "
        "answered 0, send result 0; the client read QZone answer to request 7: code 0, 1 message(s): ok",
        "kit took rezevaz1104528960://kRezevaReqContent/kRezevazReqContent?"})
    EXPECT_NE(printed.find(step), std::string::npos) << step << "\n" << printed;
  EXPECT_EQ(printed.find(": FAILED"), std::string::npos) << printed;
  EXPECT_EQ(printed.find(qqclient::LoginAnswer().grant.at("access_token")), std::string::npos);
  // The request the kit took from the QZone client is listed before the verdict on it.
  EXPECT_LT(printed.find("kit took rezevaz1104528960://kRezevaReqContent/"),
            printed.find("qq host QZone request: "))
      << printed;
}

// The QQ client options on the roads that share to QZone: without the client the task screen's row
// says so in a toast, shown in its screenshot; an old client takes no QZone share, so the tap shows
// nothing; neither earns points. Each run ends well.
class QQClientOptionTest
    : public JobFolderTest,
      public testing::WithParamInterface<std::tuple<const char*, qqclient::Preset, const char*>> {};

TEST_P(QQClientOptionTest, TheRoadEndsAsTheAppBehavesWithThatClient) {
  const auto& [scenario, preset, verdict] = GetParam();
  auto options = phone::roadScenario(scenario);
  ASSERT_TRUE(options);
  options->qqClient = preset;
  std::string printed;
  EXPECT_EQ(run(*options, root_ / "out", &printed), 0) << printed;
  EXPECT_NE(printed.find(verdict), std::string::npos) << verdict << "\n" << printed;
  EXPECT_EQ(printed.find(": FAILED"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("no QQ client"), std::string::npos) << printed;
  const std::string step = std::string(scenario) == phone::kShareScenario ? "> qzone-row\n" : "> qzone";
  const size_t shot = printed.find("  screenshot: ", printed.find(step));
  ASSERT_NE(shot, std::string::npos) << printed;
  const std::string before = printed.substr(printed.find(step), shot - printed.find(step));
  if (preset == qqclient::Preset::None) {
    // The toast is on the screen when the screenshot is taken.
    EXPECT_NE(before.find("  toast: 您没有安装QQ！\n"), std::string::npos) << before;
  } else {
    EXPECT_EQ(before.find("  toast: "), std::string::npos) << before;
  }
  if (std::string(scenario) == phone::kShareScenario) {
    EXPECT_NE(printed.find("share: the world credited 20 points, expected 20: ok"), std::string::npos)
        << printed;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, QQClientOptionTest,
    testing::Values(
        std::make_tuple("share", qqclient::Preset::None,
                        "qzone-row: without the client, toast \"您没有安装QQ！\" shown: ok"),
        std::make_tuple("share", qqclient::Preset::Old, "qzone-row: nothing shown: ok"),
        std::make_tuple("qzone-share", qqclient::Preset::None,
                        "qzone-share: without the client, toast \"您没有安装QQ！\" shown: ok"),
        std::make_tuple("qzone-share", qqclient::Preset::Old, "qzone-share: nothing shown: ok"),
        std::make_tuple("qzone-web-share", qqclient::Preset::None,
                        "qzone-web-share: without the client, toast \"您没有安装QQ！\" shown: ok"),
        std::make_tuple("qzone-web-share", qqclient::Preset::Old, "qzone web share: the share answered 0")),
    [](const testing::TestParamInfo<QQClientOptionTest::ParamType>& info) {
      std::string name = std::get<0>(info.param);
      std::erase(name, '-');
      return name + (std::get<1>(info.param) == qqclient::Preset::None ? "_none" : "_old");
    });

// A client option that does not fit a road is refused before anything runs, with the reason; the
// options that fit are taken.
TEST_F(JobFolderTest, AClientOptionARoadCannotHonourIsRefused) {
  struct Case {
    const char* scenario;
    std::optional<qqclient::Preset> qq;
    std::optional<bool> weibo;
    const char* refusal;  // null: taken
    bool browser = false;
  };
  const Case cases[] = {
      {"weibo-web-auth", std::nullopt, true, "--weibo-client does not apply to the weibo-web-auth scenario"},
      {"weibo-host", std::nullopt, true, "--weibo-client does not apply to the weibo-host scenario"},
      {"weibo-host", std::nullopt, false, nullptr},
      {"qq-login", qqclient::Preset::None, std::nullopt,
       "--qq-client does not apply to the qq-login scenario"},
      {"qq-open-api", qqclient::Preset::Old, std::nullopt, "--qq-client does not apply to the qq-open-api"},
      {"qq-head-picture", qqclient::Preset::Current, std::nullopt, "to the qq-head-picture scenario"},
      {"qq-host", qqclient::Preset::None, std::nullopt, "--qq-client does not apply to the qq-host scenario"},
      {"qq-host", std::nullopt, true, nullptr},
      {"share", qqclient::Preset::Old, true, nullptr},
      {"share-restart", qqclient::Preset::Current, std::nullopt, nullptr},
      {"share-restart", qqclient::Preset::Old, std::nullopt, "do not apply to the share-restart scenario"},
      {"share-restart", qqclient::Preset::Old, std::nullopt, nullptr, true},
      {"share-retry", qqclient::Preset::Old, std::nullopt, "do not apply to the share-retry scenario", true},
      {"share-restart", qqclient::Preset::Current, false, "do not apply to the share-restart scenario"},
  };
  for (const auto& c : cases) {
    auto options = phone::roadScenario(c.scenario);
    ASSERT_TRUE(options) << c.scenario;
    options->qqClient = c.qq;
    options->weiboClient = c.weibo;
    options->browser = c.browser;
    const auto refused = phone::refusedOption(*options);
    EXPECT_EQ(refused.has_value(), c.refusal != nullptr) << c.scenario;
    if (refused && c.refusal) {
      EXPECT_NE(refused->find(c.refusal), std::string::npos) << *refused;
    }
  }
  // A refused run, as a device MAC that is none: the reason on standard error as the command's other
  // usage errors, exit 2, nothing on standard output and no run folder.
  auto refusedRun = phone::roadScenario("weibo-web-auth");
  refusedRun->weiboClient = true;
  phone::ConnectJobOptions badMac;
  badMac.mac = "\x1b]0;owned\x07";
  const std::pair<phone::ConnectJobOptions, std::string> refusals[] = {
      {*refusedRun, "phone: --weibo-client does not apply to the weibo-web-auth scenario"},
      {badMac, "phone: --mac: \"\\x1b]0;owned\\x07\" is not a MAC address\n"},
  };
  for (const auto& [options, reason] : refusals) {
    auto refused = options;
    refused.outputFolder = (root_ / "refused").string();
    char *out = nullptr, *err = nullptr;
    size_t outSize = 0, errSize = 0;
    std::FILE* outStream = open_memstream(&out, &outSize);
    std::FILE* errStream = open_memstream(&err, &errSize);
    ASSERT_TRUE(outStream && errStream);
    EXPECT_EQ(phone::runConnectJob(refused, outStream, errStream), 2);
    std::fclose(outStream);
    std::fclose(errStream);
    const std::string printed(out, outSize), said(err, errSize);
    free(out);
    free(err);
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(said.starts_with(reason)) << said;
    EXPECT_FALSE(std::filesystem::exists(root_ / "refused"));
  }
}

// With the app's log on standard error as well (verbose), a run whose standard output and error go to
// one file keeps their order: the steps come between the log lines, not all after them.
TEST_F(JobFolderTest, AVerboseRunKeepsTheStepsAmongTheLogLines) {
  const auto file = root_ / "both.txt";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::fflush(stderr);
  const int savedErr = ::dup(2);
  ASSERT_GE(savedErr, 0);
  ASSERT_EQ(::dup2(fd, 2), 2);
  std::FILE* out = ::fdopen(::dup(fd), "w");  // fully buffered, as standard output to a file is
  ASSERT_TRUE(out);
  phone::ConnectJobOptions options;
  options.scenario = hotspot::Scenario::NoInternet;
  options.verbose = true;
  options.outputFolder = (root_ / "out").string();
  const int code = phone::runConnectJob(options, out);
  std::fclose(out);
  ::dup2(savedErr, 2);
  ::close(savedErr);
  ::close(fd);
  EXPECT_EQ(code, 0);
  std::ifstream in(file);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  std::ifstream logFile(root_ / "out" / phone::kAppLogFileName);
  std::string lastLog;
  for (std::string line; std::getline(logFile, line);)
    if (!line.empty()) lastLog = line;
  ASSERT_FALSE(lastLog.empty());
  const size_t launch = text.find("> launch\n"), last = text.rfind(lastLog);
  ASSERT_NE(launch, std::string::npos) << text;
  ASSERT_NE(last, std::string::npos) << text;
  EXPECT_LT(launch, last) << "the steps came after the whole log\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ConnectJobTest,
                         testing::Values(hotspot::Scenario::Gateway, hotspot::Scenario::WeChat,
                                         hotspot::Scenario::DeviceLimit, hotspot::Scenario::NoInternet,
                                         hotspot::Scenario::NoGatewayParams),
                         [](const testing::TestParamInfo<hotspot::Scenario>& info) {
                           std::string name = hotspot::scenarioName(info.param);
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
