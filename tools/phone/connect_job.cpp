#include "tools/phone/connect_job.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/base/bundle.h"
#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/log_mask.h"
#include "platform/base/notification_center.h"
#include "platform/base/runloop.h"
#include "platform/base/sandbox.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/base/user_defaults.h"
#include "platform/device/environment.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "platform/security/keychain_store.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/test_driver.h"
#include "src/Analytics/STAWXO.h"
#include "src/Config/SettingKeys.h"
#include "src/Config/SystemManager.h"
#include "src/Config/UUIDUtilites.h"
#include "src/Config/UserManager.h"
#include "src/Config/ZQUtil.h"
#include "src/Libs/AnswerWaits/AnswerWaits.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiInterfaceObject.h"
#include "src/QQApi/QQApiTask.h"
#include "src/QQApi/QQWebViewKit.h"
#include "src/QQServices/ConfigManager.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazOAuth.h"
#include "src/RavuzozOvirIvu_IOS/headpic/TCUiKit.h"
#include "src/RavuzozOvirIvu_IOS/openapi/OpenApi.h"
#include "src/WeiboSDK/core/WBBaseRequest.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/network/WBAidManager.h"
#include "src/WeiboSDK/pages/WBMessageRegisterViewController.h"
#include "src/WeiboSDK/storage/WBSDKStatisticsRecordManager.h"
#include "src/ZqUtils/ZQImage.h"
#include "src/app/base/AppSettings.h"
#include "src/app/base/ZQToast.h"
#include "src/app/request/BackendSettings.h"
#include "src/screens/AboutUsVC.h"
#include "src/screens/ContactSelectVC.h"
#include "src/screens/InputCodeVC.h"
#include "src/screens/InviteRegisterVC.h"
#include "src/screens/NetworkSpeedVC.h"
#include "src/screens/SMSInviteVC.h"
#include "src/screens/ShareContent.h"
#include "src/screens/ShareTaskVC.h"
#include "src/screens/SpeedReportVC.h"
#include "src/screens/UserLoginVC.h"
#include "src/screens/WebviewVC.h"
#include "src/shell/AppDelegate.h"
#include "tools/common/printable.h"
#include "tools/common/run_folder.h"
#include "tools/hotspot/backend.h"
#include "tools/hotspot/options.h"
#include "tools/hotspot/qq_open.h"
#include "tools/hotspot/world.h"
#include "tools/phone/address_book_seed.h"
#include "tools/phone/keep_pace.h"
#include "tools/phone/kit_entries.h"
#include "tools/phone/player.h"
#include "tools/phone/qq_host.h"
#include "tools/phone/weibo_host.h"
#include "tools/qzone_client/qzone_client.h"
#include "tools/wechat_client/wechat_client.h"
#include "tools/weibo_client/weibo_client.h"

namespace phone {
namespace fs = std::filesystem;

namespace {

// The task screen's toasts when a share's client is not on the phone.
constexpr const char* kNoWeiboClient = "您没有安装微博客户端！";
constexpr const char* kNoWeChatClient = "您还没有安装微信客户端！";
constexpr const char* kNoQQClient = "您没有安装QQ！";

// What a QZone send's answer means; the app shows nothing for any of them, so the runner says it.
std::string sendResultText(const std::string& code) {
  static const std::pair<const char*, const char*> kTexts[] = {
      {"0", "sent to the client"},
      {"1", "no QQ client: nothing shown"},
      {"2", "the QQ client is too old for it: nothing shown"},
      {"3", "a message type the client does not take: nothing shown"},
      {"4", "no message: nothing shown"},
      {"5", "a bad message: nothing shown"},
      {"6", "the app is not registered with the kit: nothing shown"},
      {"7", "sent once its preview is in"},
      {"8", "not supported on this path: nothing shown"},
      {"-1", "failed: nothing shown"},
      {"10000", "no text for QZone: nothing shown"},
      {"10001", "no picture for QZone: nothing shown"},
  };
  for (const auto& [value, text] : kTexts)
    if (code == value) return code + " (" + text + ")";
  return code;
}

// The app icons Info.plist declares; the package carries them and the QQ registration records them.
constexpr const char* kPackageIcons[] = {"Icon.png", "Icon@2x.png"};

constexpr const char* kStateNames[] = {"Idle",          "Connecting",   "TqAuthOnline",
                                       "TqAuthWaiting", "WeChatOnline", "WeChatWaiting",
                                       "Online",        "NoGateway",    "NoInternet"};

// The kits' answers of type T that the app passes on (kNotifMsgShareCallback), gathered into `answers`
// while the registration returned lives.
template <class T>
std::shared_ptr<const void> collectAnswers(std::vector<std::shared_ptr<T>>& answers) {
  return base::NotificationCenter::defaultCenter().addObserverForName(
      kNotifMsgShareCallback, base::Value(), [&answers](const base::Notification& n) {
        if (auto r = n.object.as<T>()) answers.push_back(r);
      });
}

std::string stateName(int state) {
  return state >= 0 && state <= 8 ? std::string("NetworkStatus") + kStateNames[state] : "?";
}

// From the run's clock, as every time the run shows.
std::string defaultOutputFolder() {
  std::time_t t = static_cast<std::time_t>(base::now());
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&t));
  return (fs::path("out") / (std::string("run-") + stamp)).string();
}

// What a share of the task list shows: answered by its client, the success toast and the points
// alert; refused by the app (no client), only its toast; or nothing at all (`why` says why).
struct RowOutcome {
  enum Kind { Shared, Refused, Silent } kind = Shared;
  std::string toast;  // Refused: the app's toast
  std::string why;    // Silent: why nothing shows
};

// Everything a run sets up in the process, undone in reverse when it ends.
class Run {
 public:
  Run(const ConnectJobOptions& options, std::FILE* out, std::FILE* err)
      : options_(options),
        out_(out),
        err_(err),
        output_(fs::absolute(options.outputFolder.empty() ? fs::path(defaultOutputFolder())
                                                          : fs::path(options.outputFolder))),
        ownFolder_(options.outputFolder.empty()) {}
  ~Run() { tearDown(); }

  int play();

 private:
  int playRoad();
  bool setUp();
  // The run folder made, the files an earlier run listed there removed, and this run's list and log
  // opened; false (the reason on standard error) when any of it cannot be done.
  bool setUpFolder();
  // Makes the default run folder, this run's own: output_, or output_ with "-2", "-3", ... when that
  // name is taken.
  bool makeOwnFolder();
  // Lists `name` among this run's files in the run folder (before it is written) and answers its path;
  // empty (the reason in *why) when it cannot be listed.
  fs::path runFile(const std::string& name, std::string* why);
  // The next screenshot's path: "<nn>-<step>.png", listed; empty (the reason in *why) when it cannot be.
  fs::path shotPath(const std::string& step, std::string* why);
  // Writes the step's screenshot and prints its path; one that cannot be written is printed with its
  // reason and fails the run.
  void takeShot(const std::string& step);
  void tearDown();
  // The account road; false (with the reason printed) when a step could not be done.
  bool logIn();
  bool registerAccount();
  // The register road whose sign-up answer the world cuts once the account is made.
  bool registerCut();
  // One step of the road: the action played, the loop run (and, given `shows`, until what the step's
  // picture is to show is there, within the step's deadline), the screen reported.
  bool step(const std::string& name, const Action& action, double seconds = 1,
            const std::function<bool()>& shows = nullptr);
  bool step(const std::string& name, Action::Kind kind, const std::string& text, double seconds = 1);
  // Runs the main loop for `seconds` of virtual time, then until no request of the app is on its
  // way. The clock stands still while one is, so no timer overtakes a reply. False at the deadline.
  bool runFor(double seconds);
  bool runUntil(const std::function<bool()>& done);
  // Before a screenshot: until no request or picture download of the app is on its way and no
  // animation runs (frames of virtual time), so that a step's picture never depends on timing.
  bool settle();
  std::shared_ptr<ConnectVC> screen() const;
  void report(const std::string& step);
  bool tapButton(const std::string& title);
  bool tapTag(int tag);
  void reportAnalytics();
  // Whether the hotspot's own hosts (the probe site, the gateway) saw none of the app's identity
  // headers; prints the verdict.
  bool reportHotspotHeaders();
  // The speed road; true when it ends as it should.
  bool playSpeedTest();
  // The browse road; true when it ends as it should.
  bool playBrowse();
  // The wechat scenario's road to the client: about, the public account copied, the client opened.
  bool playFollow();
  // What the phone's stand-in apps took in (the clients and the browser).
  void reportClients();
  // The Weibo share road; true when the delegate got the client's answer with the share's user info.
  bool playWeiboShare();
  bool playWeiboWebAuth();
  // The QQ registration road; true when the client holds the record and both policy calls were answered.
  bool playQQRegister();
  // The Weibo registration road; true when the world answered the aid fetch and the aid is stored.
  bool playWeiboRegister();
  // The Weibo statistics road; true when the world holds start and end records the kit uploaded.
  bool playWeiboStats();
  // The QZone share road; true when the first send answered 7 and the delegate got the answer "0".
  bool playQZoneShare();
  bool playQZoneWebShare();
  // The QQ login road; true when the client road and the web road each end with rezevazDidLogin and
  // the open id their grant carried.
  bool playQQLogin();
  // The QQ Open API road: logged in through the QQ client, the Open API and the cloud store.
  bool playQQOpenApi();
  bool playQQHeadPicture();
  bool playWeiboSmsLogin();
  // The phone as a host app of the Weibo kit: true when every page and call ended as the world says.
  bool playWeiboHost();
  // The phone as a host app of the QQ kits: true when every share, query and QZone road ended as the
  // clients and the world hold.
  bool playQQHost();
  // The task list's roads: the share road and the invitation road; true when each ends as it should.
  bool playShare();
  bool playInvite();
  // The task list's shares, each answered after the app was ended in the background and started again.
  bool playShareRestart();
  bool playShareRetry();
  // The app ended in the background (the system ends a suspended app: no will-terminate) and launched
  // again on the same sandbox and phone as the phone launches it (launchApp: what opened it, then
  // active); false when it did not launch.
  bool relaunch(const std::function<void()>& openedBy = {});
  // The connection screen's "赚翎豆" tile, then the task list once its rows came; null when it did not.
  std::shared_ptr<ShareTaskVC> openTaskList();
  // Taps the action of the task list's row of that type; false (said why) when there is none.
  bool tapTaskRow(ShareTaskVC& list, int type);
  // One share of the task list, ending as `expected` says.
  bool shareRow(ShareTaskVC& list, int type, const std::string& name, const RowOutcome& expected = {});
  // What the task screen's QZone share shows with the QQ client the run installed.
  RowOutcome qzoneRowOutcome() const;
  // The web screen on top showing a page titled `title`.
  bool webScreenShows(const std::string& title);
  std::shared_ptr<ui::ViewController> topController() const;
  void reportSpeed(const std::string& step);

  ConnectJobOptions options_;
  std::FILE* out_;
  std::FILE* err_;                               // what stops the run before it plays
  std::unique_ptr<tools::RunFolder> runFolder_;  // the sandbox, keychain and package of the run
  fs::path temp_, output_;
  std::unique_ptr<hotspot::World> world_;
  std::unique_ptr<base::VirtualClock> clock_;
  std::shared_ptr<AppDelegate> delegate_;
  ui::TestDriver driver_;
  Player player_{driver_, {}, {}};
  int shot_ = 0;
  bool launched_ = false;
  bool ownFolder_;   // the default run folder: made by this run, under a name no other run has
  int logFd_ = -1;   // the app's log in the run folder
  int listFd_ = -1;  // this run's list of its files in the run folder (kRunFilesListName)
  std::vector<std::string> failedShots_;  // the steps whose screenshot could not be written

 public:
  const fs::path& folder() const { return output_; }
};

namespace {
// Opens `path` for writing as a new or emptied regular file (never through a link, never a FIFO's
// blocking open); -1 with the reason in *why otherwise.
int openRunFolderFile(const fs::path& path, std::string* why) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return *why = std::strerror(errno), -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    *why = S_ISREG(st.st_mode) ? std::strerror(errno) : "not a regular file";
    ::close(fd);
    return -1;
  }
  return fd;
}

// Opens the run folder's list of its files at `path` (made when there is none, *created then) and locks
// it for the run: -1 with the reason in *why otherwise, *busy when another run holds it. The lock goes
// with the process, however it ends. A list is only ever removed by the run that holds it locked (one
// this run made, when the folder is refused): a list another run holds stays, even one made here and
// taken by that run before this one could lock it, and a list removed under this run between its open
// and its lock is opened again by its name, so two runs never hold two lists of one folder.
// `beforeLock`, given, is called with the path just before each lock is asked for.
int lockRunFolderList(const fs::path& path, bool* created, bool* busy, std::string* why,
                      const std::function<void(const std::string&)>& beforeLock) {
  *created = *busy = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    bool made = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
      made = fd >= 0;
      if (fd < 0 && errno == EEXIST) continue;  // another run made it meanwhile: open that one
    }
    if (fd < 0) return *why = std::strerror(errno), -1;
    struct stat st {};
    struct stat named {};
    int e = 0;
    if (::fstat(fd, &st) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      e = errno;
    } else if (!S_ISREG(st.st_mode)) {
      *why = "not a regular file";
    } else {
      if (beforeLock) beforeLock(path.string());
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        e = errno;
        *busy = e == EWOULDBLOCK;
      } else if (::lstat(path.c_str(), &named) != 0 || named.st_dev != st.st_dev ||
                 named.st_ino != st.st_ino) {
        // Removed (or replaced) by the run that held it before this one could lock it: not the list.
        ::close(fd);
        continue;
      } else {
        *created = made;
        return fd;
      }
    }
    if (e != 0) *why = *busy ? "another run is writing into it" : std::strerror(e);
    ::close(fd);
    return -1;
  }
  *why = "it keeps being replaced";
  return -1;
}

// The names an earlier run listed in `folder` as its own: plain names of the runner's shape only, so
// a list edited by hand reaches no other file and no other folder. None without a list; an error when
// the list is there and cannot be read (what it names would otherwise be taken for the user's).
base::ErrorOr<std::vector<std::string>> listedRunFiles(const fs::path& folder) {
  std::vector<std::string> names;
  auto text = base::files::readRegularFile((folder / kRunFilesListName).string(), 1 << 20);
  if (!text) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder / kRunFilesListName, ec))) return names;
    return text.releaseError();
  }
  std::istringstream lines(text->str());
  for (std::string name; std::getline(lines, name);)
    if (name.find('/') == std::string::npos && isRunFolderFile(name)) names.push_back(name);
  return names;
}
}  // namespace

bool Run::makeOwnFolder() {
  const fs::path first = output_;
  if (auto made = base::files::createDirectory(first.parent_path().string()); !made) {
    std::fprintf(err_, "phone: cannot make %s: %s\n", tools::printable(first.parent_path().string()).c_str(),
                 tools::printable(made.errorDescription()).c_str());
    return false;
  }
  std::string why = "every name is taken";
  for (int n = 1; n <= 1000; ++n) {
    output_ = n == 1 ? first : fs::path(first.string() + "-" + std::to_string(n));
    // Made here (private, 0700, whatever the umask), or taken by another run: never shared.
    auto made = base::files::createDirectory(output_.string(), false);
    if (made) return true;
    if (made.error()->code() != EEXIST) {
      why = made.errorDescription();
      break;
    }
  }
  std::fprintf(err_, "phone: cannot make %s: %s\n", tools::printable(output_.string()).c_str(),
               tools::printable(why).c_str());
  return false;
}

bool Run::setUpFolder() {
  fs::path listPath;  // known once the folder is made (the default one may take another name)
  bool createdList = false;
  auto refuse = [&](const fs::path& path, const std::string& what, const std::string& why) {
    std::fprintf(err_, "phone: cannot %s %s: %s\n", what.c_str(), tools::printable(path.string()).c_str(),
                 tools::printable(why).c_str());
    // A folder refused is left as it was found: a list made here goes.
    if (createdList) (void)::unlink(listPath.c_str());
    return false;
  };
  if (ownFolder_) {
    if (!makeOwnFolder()) return false;
  } else if (auto made = base::files::createDirectory(output_.string()); !made) {
    // Private (0700) whatever the umask, as the screenshots in it (0600).
    return refuse(output_, "make", made.errorDescription());
  }
  // The folder's list, held locked while the run writes into the folder: another run given the same
  // folder meanwhile is refused, instead of taking this run's files for an earlier one's.
  listPath = output_ / kRunFilesListName;
  std::string why;
  bool busy = false;
  listFd_ = lockRunFolderList(listPath, &createdList, &busy, &why, options_.beforeListLocked);
  if (listFd_ < 0) return busy ? refuse(output_, "use", why) : refuse(listPath, "open", why);
  auto listed = listedRunFiles(output_);
  if (!listed) return refuse(listPath, "read", listed.errorDescription());
  // What an earlier run listed and is still the regular file it wrote goes; anything else left under
  // a name this run writes is the user's (never listed, or a folder or link put in its place): the run
  // stops before it writes over it.
  std::vector<fs::path> earlier;
  for (const auto& name : *listed) {
    const fs::path path = output_ / name;
    std::error_code missing;
    if (fs::is_regular_file(fs::symlink_status(path, missing)) &&
        std::find(earlier.begin(), earlier.end(), path) == earlier.end())
      earlier.push_back(path);
  }
  std::error_code ec;
  for (fs::directory_iterator it(output_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (runWritesFile(name) && std::find(earlier.begin(), earlier.end(), it->path()) == earlier.end())
      return refuse(it->path(), "write over", "a file the runner did not list there as its own");
  }
  if (ec) return refuse(output_, "read", ec.message());
  // A folder used before: the files the earlier run listed go, so none is left from an earlier,
  // longer road; what the user keeps there stays, whatever its name.
  for (const auto& path : earlier)
    if (!fs::remove(path, ec) || ec) return refuse(path, "remove", ec.message());
  // What the app's writes into the folder left when a run was killed midway goes too (its own
  // temporary names only).
  base::files::removeStaleTemporaryFiles(output_.string(), false);
  // This run's list starts empty (the earlier one's files are gone).
  if (::ftruncate(listFd_, 0) != 0) return refuse(listPath, "write", std::strerror(errno));
  const fs::path logPath = runFile(kAppLogFileName, &why);
  if (logPath.empty()) return refuse(listPath, "write", why);
  logFd_ = openRunFolderFile(logPath, &why);
  if (logFd_ < 0) return refuse(logPath, "write", why);
  return true;
}

fs::path Run::runFile(const std::string& name, std::string* why) {
  const std::string line = name + "\n";
  // A file the list does not name would be taken for the user's by the next run: it is not written.
  if (listFd_ < 0 || !base::files::writeAll(listFd_, line)) {
    *why = base::format("cannot list %@ in %@: %@", name, kRunFilesListName, std::strerror(errno));
    return {};
  }
  return output_ / name;
}

fs::path Run::shotPath(const std::string& step, std::string* why) {
  char name[128];
  std::snprintf(name, sizeof name, "%02d-%s.png", ++shot_, step.c_str());
  // A step of another name could write over a file of the user's that the folder's check let pass.
  if (!runWritesFile(name)) {
    *why = base::format("\"%@\" is not one of the runner's screenshot names", step);
    return {};
  }
  return runFile(name, why);
}

void Run::takeShot(const std::string& step) {
  std::string why;
  const fs::path shot = shotPath(step, &why);
  if (!shot.empty()) {
    if (options_.beforeScreenshot) options_.beforeScreenshot(shot.string());
    base::ErrorPtr error;
    if (driver_.screenshot(shot.string(), &error)) {
      std::fprintf(out_, "  screenshot: %s\n", tools::printable(shot.string()).c_str());
      return;
    }
    why = error ? error->localizedDescription() : shot.string();
  }
  std::fprintf(out_, "  screenshot failed: %s\n", tools::printable(why).c_str());
  failedShots_.push_back(step);
}

bool Run::setUp() {
  const std::string resources = base::Bundle::mainBundle()->bundlePath();
  std::error_code ec;
  if (!setUpFolder()) return false;
  base::setLogDescriptor(logFd_, options_.verbose);
  std::fprintf(out_, "run folder: %s (the app's log: %s)\n", tools::printable(output_.string()).c_str(),
               kAppLogFileName);

  auto created = tools::RunFolder::create("phone");
  if (!created)
    return std::fprintf(out_, "%s\n", tools::printable(created.errorDescription()).c_str()), false;
  runFolder_ = created.releaseValue();
  temp_ = runFolder_->path();
  // The app package: the repository's resources, and the certificate the world makes for this run.
  const fs::path package = temp_ / "package";
  (void)base::files::createDirectory(package.string());
  for (const char* entry : {"Info.plist", kPackageIcons[0], kPackageIcons[1], "images", "fonts",
                            "RavuzozOvirIvu_IOS_Bundle.bundle"})
    if (fs::exists(fs::path(resources) / entry))
      fs::create_symlink(fs::absolute(fs::path(resources) / entry), package / entry, ec);
  // The Weibo kit's bundle: its images and the country list the build made; the world adds the
  // bundle's certificate beside them.
  (void)base::files::createDirectory((package / "WeiboSDK.bundle" / "others").string());
  if (fs::exists(fs::path(resources) / "WeiboSDK.bundle" / "images"))
    fs::create_symlink(fs::absolute(fs::path(resources) / "WeiboSDK.bundle" / "images"),
                       package / "WeiboSDK.bundle" / "images", ec);
  fs::copy_file(LW_WEIBO_COUNTRY_LIST, package / "WeiboSDK.bundle" / "others" / "countryList", ec);

  // One virtual clock for the app and the world from the start, at a fixed moment, so that the times
  // the world hands out (the device dialog's) are the same in every run.
  base::RunLoop::setMainThread();
  clock_ = std::make_unique<base::VirtualClock>(base::VirtualClock::kDefaultStart);

  hotspot::World::Options world;
  world.packageFolder = package.string();
  world.settingsPath = (temp_ / "Settings.plist").string();
  world.scenario = options_.scenario;
  if (options_.speedTestRate) world.testFileRate = *options_.speedTestRate;
  world.folder = (temp_ / "world").string();
  if (!options_.mac.empty()) world.deviceMac = options_.mac;
  std::string error;
  world_ = hotspot::World::start(world, &error);
  if (!world_) return std::fprintf(out_, "hotspot world: %s\n", error.c_str()), false;
  if (auto loaded = base::Settings::loadShared(world_->settingsPath()); !loaded)
    return std::fprintf(out_, "settings: %s\n", loaded.errorDescription().c_str()), false;
  if (auto insecure = BackendSettings::checkTransport(AppSettings::serviceOrigins()))
    return std::fprintf(err_, "settings: %s\n", tools::printable(*insecure).c_str()), false;

  base::Bundle::setMainBundle(std::make_shared<base::Bundle>(package.string()));
  ui::Image::clearNamedImageCache();
  base::sandbox::setRoot((temp_ / "sandbox").string());
  if (auto usable = base::sandbox::checkUsable(); !usable)
    return std::fprintf(out_, "%s\n", tools::printable(usable.errorDescription()).c_str()), false;
  security::KeychainStore::setSharedFolderForTesting(temp_ / "keychain");
  UserManager::resetSharedManagerForTesting();
  SystemManager::resetSharedManagerForTesting();
  UUIDUtilites::resetForTesting();
  base::UserDefaults::resetStandardUserDefaults();

  auto& env = device::Environment::shared();
  device::Pasteboard::setStorageFolder((temp_ / "device").string());
  env.reset();
  if (options_.wechatClient.value_or(options_.scenario == hotspot::Scenario::WeChat || options_.share ||
                                     options_.shareRestart || options_.shareRetry))
    wechatclient::WeChatClient::install();
  if (options_.qqClient) qqclient::QQClient::install(*options_.qqClient);
  if (options_.weiboClient.value_or(options_.weiboShare || options_.share || options_.shareRestart ||
                                    options_.shareRetry))
    weiboclient::WeiboClient::install();
  if (options_.browser) browser::DefaultBrowser::install();
  env.setWifi(device::WifiNetwork{kDemoSsid, "a0:b1:c2:d3:e4:f5"});
  seedAddressBook();
  if (!options_.mac.empty()) {
    auto addresses = env.interfaceAddresses();
    for (auto& a : addresses)
      if (a.name == "en0" && a.family == device::InterfaceAddress::Family::Link) a.address = options_.mac;
    env.setInterfaceAddresses(addresses);
  }

  std::fprintf(out_, "hotspot world: scenario %s, probe %s, device MAC %s, Wi-Fi \"%s\"\n",
               hotspot::scenarioName(options_.scenario), world_->setting(kProbeURLSetting).c_str(),
               world_->deviceMac().c_str(), kDemoSsid);
  // The account service's codes, then what else reached the SMS inbox (the Weibo host's codes).
  player_.smsCode = [this](const std::string& mobile) {
    auto code = world_->backend().lastSmsCode(mobile);
    return code ? code : hotspot::latestSmsCode(world_->smsLogPath(), mobile);
  };
  player_.runUntil = [this](const std::function<bool()>& done, double seconds) {
    const double until = base::now() + seconds;
    return runUntil([&] { return done() || base::now() >= until; }) && done();
  };
  return true;
}

void Run::tearDown() {
  if (launched_) {
    ui::Application::sharedApplication().terminate();
    launched_ = false;
  }
  // The app's process ends: every shared instance of the app and its kits (the analytics, the toast,
  // the QQ kits, this run's QQ host, the Weibo kit's install-id fetch and statistics, the app's
  // managers).
  phone::QQHost::resetKits();
  ui::AlertView::removeAllAlerts();
  ui::Application::sharedApplication().reset();
  delegate_.reset();
  wechatclient::WeChatClient::uninstall();
  qqclient::QQClient::uninstall();
  weiboclient::WeiboClient::uninstall();
  browser::DefaultBrowser::uninstall();
  device::Pasteboard::setStorageFolder("");
  device::Pasteboard::resetAll();
  if (world_) world_->stop();
  world_.reset();
  clock_.reset();
  // Again for what the app's and the world's ends made meanwhile.
  phone::QQHost::resetKits();
  base::UserDefaults::resetStandardUserDefaults();
  base::Settings::setShared(nullptr);
  base::Bundle::setMainBundle(nullptr);
  ui::Image::clearNamedImageCache();
  base::sandbox::setRoot("");
  security::KeychainStore::setSharedFolderForTesting({});
  runFolder_.reset();
  temp_.clear();
  if (logFd_ >= 0) {
    base::setLogDescriptor(-1);
    ::close(logFd_);
    logFd_ = -1;
  }
  if (listFd_ >= 0) {
    ::close(listFd_);
    listFd_ = -1;
  }
}

bool Run::runUntil(const std::function<bool()>& done) {
  return phone::runUntil(driver_, done, options_.stepDeadline);
}

bool Run::settle() {
  return phone::settle(driver_, options_.stepDeadline);
}

bool Run::runFor(double seconds) {
  return phone::runFor(driver_, seconds, options_.stepDeadline);
}

bool Run::step(const std::string& name, const Action& action, double seconds,
               const std::function<bool()>& shows) {
  std::string why;
  // What the action says about itself is printed under its step.
  std::vector<std::string> said;
  player_.say = [&said](const std::string& line) { said.push_back(line); };
  const bool played = phone::play(action, player_, &why);
  player_.say = {};
  bool ok = played && runFor(seconds) && (!shows || (runUntil(shows) && shows()));
  report(name);
  for (const auto& line : said) std::fprintf(out_, "%s\n", line.c_str());
  if (!played) std::fprintf(out_, "  %s\n", why.c_str());
  if (played && !ok) std::fprintf(out_, "  timed out\n");
  return ok;
}

bool Run::step(const std::string& name, Action::Kind kind, const std::string& text, double seconds) {
  Action a;
  a.kind = kind;
  a.text = text;
  a.seconds = kDefaultToastWaitSeconds;
  return step(name, a, seconds);
}

bool Run::logIn() {
  using K = Action::Kind;
  Action button;
  button.kind = K::TapTag;
  button.tag = kUserLoginButtonTag;
  return step("user-tab", K::TapText, "个人") && step("log-in-screen", K::TapText, "未登录") &&
         step("account", K::TapText, "请输入手机号", 0) &&
         step("account-typed", K::Type, hotspot::kDemoPhone, 0) &&
         step("password", K::TapText, "请输入6-16位密码", 0) &&
         step("password-typed", K::Type, hotspot::kDemoPassword, 0) && step("log-in", button) &&
         step("logged-in", K::WaitToast, "登录成功");
}

bool Run::registerAccount() {
  using K = Action::Kind;
  if (!(step("user-tab", K::TapText, "个人") && step("log-in-screen", K::TapText, "未登录") &&
        step("phone-screen", K::TapText, "注册账号") && step("phone", K::TapText, "请输入手机号", 0) &&
        step("phone-typed", K::Type, kNewPhone, 0) && step("code-screen", K::TapTitle, "下一步") &&
        step("code-sent", K::WaitToast, "验证码发送成功", 0)))
    return false;
  if (!options_.signUpCut)
    return step("code", K::TapText, "请输入验证码", 0) && step("code-typed", K::Code, kNewPhone, 0) &&
           step("password", K::TapText, "请输入6-16位密码", 0) &&
           step("password-typed", K::Type, kNewPassword, 0) && step("register", K::TapTitle, "下一步") &&
           step("registered", K::WaitToast, "登录成功");
  return registerCut();
}

bool Run::registerCut() {
  using K = Action::Kind;
  Action clearCode;
  clearCode.kind = K::TapTag;
  clearCode.tag = kInputCodeClearCodeTag;
  // A wrong code first: the back end refuses it, and the screen says what it answered.
  if (!(step("code", K::TapText, "请输入验证码", 0) && step("wrong-code-typed", K::Type, "0000", 0) &&
        step("password", K::TapText, "请输入6-16位密码", 0) &&
        step("password-typed", K::Type, kNewPassword, 0) && step("register", K::TapTitle, "下一步", 0) &&
        step("refused", K::WaitToast, "验证码错误", 0) && step("code-cleared", clearCode, 0) &&
        step("code", K::TapText, "请输入验证码", 0) && step("code-typed", K::Code, kNewPhone, 0)))
    return false;
  // The right code (the refusal's toast gone first): the back end makes the account and the hotspot cuts
  // its answer.
  if (!runUntil([&] { return driver_.toasts().empty(); })) return false;
  world_->backend().cutSignUpAnswers(1);
  // Every toast shown from the tap until the log-in, or until one tells the user the account is not made.
  std::vector<std::string> seen;
  const auto shown = [&](const char* text) {
    return std::find(seen.begin(), seen.end(), text) != seen.end();
  };
  const auto misled = [&] { return shown("注册失败") || shown("验证码错误"); };
  auto watch = [&] {
    for (const auto& t : driver_.toasts())
      if (!shown(t.c_str())) seen.push_back(t);
    return shown("登录成功") || misled();
  };
  Action tap;
  tap.kind = K::TapTitle;
  tap.text = "下一步";
  const bool ended = step("register-cut", tap, 0, watch) && shown("登录成功");
  const bool made = world_->backend().hasAccount(kNewPhone);
  runFor(1);  // back on the root screen, as the Register road's last step
  report("registered");
  std::string toasts;
  for (const auto& t : seen) toasts += (toasts.empty() ? "\"" : ", \"") + t + "\"";
  const bool good = ended && made && !misled();
  std::fprintf(out_, "register-cut: the sign-up's answer cut, the account %s in the world, toasts %s: %s\n",
               made ? "made" : "missing", toasts.c_str(), good ? "ok" : "FAILED");
  return good;
}

std::shared_ptr<ConnectVC> Run::screen() const {
  return delegate_ && delegate_->mainTabViewVc() ? delegate_->mainTabViewVc()->connectVc() : nullptr;
}

void Run::report(const std::string& step) {
  if (!settle()) std::fprintf(out_, "  did not settle before the screenshot\n");
  std::fprintf(out_, "> %s\n", step.c_str());
  const std::string top = topScreen();
  auto shell = delegate_ ? delegate_->mainTabViewVc() : nullptr;
  auto vc = screen();
  const double W = ZQUtil::getWidth();
  const int page = shell && W > 0 ? static_cast<int>(shell->scrollView()->contentOffset().x / W + 0.5) : 0;
  if (auto web = std::dynamic_pointer_cast<WebviewVC>(topController()); web && web->webView()) {
    std::fprintf(out_, "  screen: %s \"%s\" %s\n", top.c_str(), web->webView()->document().title().c_str(),
                 web->webView()->request() ? web->webView()->request()->url.c_str() : "");
  } else if (top != "MainTabViewController" || !vc || !vc->connectView()) {
    std::fprintf(out_, "  screen: %s\n", top.c_str());
  } else if (page == 1 && shell->navigationVc()->webView()) {
    const auto& doc = shell->navigationVc()->webView()->document();
    std::string links;
    for (const auto& l : doc.itemsOfKind(ui::WebPageItem::Kind::Link))
      links += (links.empty() ? "" : " | ") + l.text;
    std::fprintf(out_, "  navigation page: \"%s\": %s\n", doc.title().c_str(), links.c_str());
  } else if (page == 3 && shell->userMainVc()->scrollView()) {
    // The user page: its rows, which depend on the log-in and the proxy node.
    std::string rows;
    for (const auto& row : shell->userMainVc()->scrollView()->subviews())
      for (const auto& v : row->subviews())
        if (auto l = std::dynamic_pointer_cast<ui::Label>(v); l && !l->text().empty())
          rows += (rows.empty() ? "" : " | ") + l->text();
    std::fprintf(out_, "  user page: %s\n", rows.c_str());
  } else {
    auto text = [&](int tag) {
      auto l = std::dynamic_pointer_cast<ui::Label>(vc->connectView()->viewWithTag(tag));
      return l ? l->text() : std::string();
    };
    auto button = std::dynamic_pointer_cast<ui::Button>(vc->connectView()->viewWithTag(kConnectButtonTag));
    std::string buttonText = button && !button->isHidden() ? button->currentTitle().value_or("") : "";
    std::fprintf(out_, "  state %d %s (Wi-Fi %d)\n", vc->networkStatus(),
                 stateName(vc->networkStatus()).c_str(), vc->wifiStatus());
    std::fprintf(out_, "  header: %s | %s | %s%s\n", text(kConnectTitleTag).c_str(),
                 text(kConnectWifiLabelTag).c_str(), text(kConnectStatusLabelTag).c_str(),
                 buttonText.empty() ? "" : (" [" + buttonText + "]").c_str());
    if (vc->safeSpeedView() && ui::TestDriver::isVisible(*vc->safeSpeedView()))
      std::fprintf(out_, "  drawer: shown%s\n", vc->isDown() ? ", pulled down" : "");
    if (vc->mutiDeviceView() && vc->mutiDeviceView()->superview())
      std::fprintf(out_, "  device dialog: shown\n");
  }
  for (const auto& t : driver_.toasts()) std::fprintf(out_, "  toast: %s\n", t.c_str());
  for (auto& alert : driver_.alerts())
    std::fprintf(out_, "  alert: %s%s%s\n", alert->title().c_str(),
                 alert->title().empty() || alert->message().empty() ? "" : " / ", alert->message().c_str());
  takeShot(step);
}

bool Run::tapButton(const std::string& title) {
  if (driver_.tapButton(title)) return true;
  std::fprintf(out_, "  no visible button \"%s\"\n", title.c_str());
  return false;
}

bool Run::tapTag(int tag) {
  if (driver_.tapTag(tag)) return true;
  std::fprintf(out_, "  no visible view with tag %d\n", tag);
  return false;
}

// What the analytics collector received: one line per event (type, session, and its id or page).
void Run::reportAnalytics() {
  auto events = world_->analytics().events();
  std::fprintf(out_, "analytics collector: %zu reports, %zu events\n", world_->analytics().reports().size(),
               events.size());
  for (const auto& text : events) {
    base::Value v = JSONCodecDeserializing::objectFromJSONString(text);
    std::string what = v["ei"].isString() ? v["ei"].str() : v["pi"].isString() ? v["pi"].str() : "";
    std::fprintf(out_, "  event %d session %lld%s%s\n", v["et"].intValue(), v["si"].longLongValue(),
                 what.empty() ? "" : " ", tools::printable(what).c_str());
  }
}

int Run::play() {
  const int code = playRoad();
  if (code != 0 || failedShots_.empty()) return code;
  // The road ended well, but what the user would look at is missing.
  std::fprintf(out_, "screenshots: %zu could not be written, the first of step %s: FAILED\n",
               failedShots_.size(), failedShots_.front().c_str());
  return 1;
}

int Run::playRoad() {
  if (!setUp()) return 2;

  auto& app = ui::Application::sharedApplication();
  delegate_ = AppDelegate::create();
  app.setDelegate(delegate_);
  app.registerURLSchemes(AppDelegate::urlSchemes());
  if (!launchApp()) return std::fprintf(out_, "the app did not launch\n"), 2;
  launched_ = true;
  // The first probe, the Wi-Fi check a second later and the proxy node a second after that.
  bool ok = runFor(3);
  report("launch");
  if (!ok) return std::fprintf(out_, "  timed out\n"), 1;
  if (options_.weiboRegister || options_.weiboStats) {
    const bool good = options_.weiboRegister ? playWeiboRegister() : playWeiboStats();
    reportClients();
    return good ? 0 : 1;
  }

  if (!(options_.road == Road::Register || options_.signUpCut ? registerAccount() : logIn())) return 1;
  auto user = UserManager::sharedManager()->getCurrentUser();
  std::fprintf(out_, "logged in as %s\n", user && user->account() ? user->account()->c_str() : "(nobody)");
  if (!step("connect-tab", Action::Kind::TapText, "连接", 3)) return 1;

  auto vc = screen();
  if (!vc) return 1;
  const int waiting = vc->networkStatus();
  if (waiting == NetworkStatusTqAuthWaiting || waiting == NetworkStatusWeChatWaiting ||
      waiting == NetworkStatusNoGateway) {
    if (!tapButton("上网")) return 1;
    ok = runFor(0.5);
    report("tap-connect");
    if (!ok) return std::fprintf(out_, "  timed out\n"), 1;
    // A tap the app answers with nothing on screen: say what happened.
    if (vc->networkStatus() == waiting && driver_.toasts().empty() && driver_.alerts().empty() &&
        !(vc->mutiDeviceView() && vc->mutiDeviceView()->superview()))
      std::fprintf(out_, "  the tap showed nothing: the app stays %s%s\n", stateName(waiting).c_str(),
                   waiting == NetworkStatusNoGateway
                       ? " (the gateway's redirect gave it nothing to log in with)"
                       : "");
    if (vc->mutiDeviceView() && vc->mutiDeviceView()->superview()) {
      if (!tapTag(kConnectDialogAutoTag)) return 1;
      ok = runFor(0.5);
      report("replace-device");
      if (!ok) return std::fprintf(out_, "  timed out\n"), 1;
    }
  }
  const int final = vc->networkStatus();
  if (vc->safeSpeedView() && ui::TestDriver::isVisible(*vc->safeSpeedView()) && tapTag(kConnectPullTabTag)) {
    runFor(0.5);
    report("drawer");
  }
  // The app goes to the background; analytics sends what it has.
  ui::Application::sharedApplication().enterBackground();
  runFor(0.5);
  STAWXO::waitUntilIdle();
  reportAnalytics();
  const int expected = expectedFinalState(options_.scenario);
  std::fprintf(out_, "final state: %d %s, expected %d %s: %s\n", final, stateName(final).c_str(), expected,
               stateName(expected).c_str(), final == expected ? "ok" : "FAILED");
  if (final != expected) {
    reportClients();
    return 1;
  }
  if (!reportHotspotHeaders()) return 1;
  if (options_.speedTestRate && !playSpeedTest()) return 1;
  if (options_.browse && !playBrowse()) return 1;
  const bool shared = !options_.weiboShare || playWeiboShare();
  const bool registered = !options_.qqRegister || playQQRegister();
  const bool zoneShared = !options_.qzoneShare || playQZoneShare();
  const bool zoneWebShared = !options_.qzoneWebShare || playQZoneWebShare();
  const bool openApi = !options_.qqOpenApi || playQQOpenApi();
  const bool webAuthed = !options_.weiboWebAuth || playWeiboWebAuth();
  const bool smsLoggedIn = !options_.weiboSmsLogin || playWeiboSmsLogin();
  const bool followed = options_.scenario != hotspot::Scenario::WeChat || playFollow();
  const bool tasks = (!options_.share || playShare()) && (!options_.invite || playInvite()) &&
                     (!options_.shareRestart || playShareRestart()) &&
                     (!options_.shareRetry || playShareRetry());
  const bool qqLoggedIn = !options_.qqLogin || playQQLogin();
  const bool headPicture = !options_.qqHeadPicture || playQQHeadPicture();
  const bool weiboHost = !options_.weiboHost || playWeiboHost();
  const bool qqHost = !options_.qqHost || playQQHost();
  reportClients();
  return followed && shared && registered && tasks && zoneShared && zoneWebShared && qqLoggedIn && openApi &&
                 webAuthed && smsLoggedIn && headPicture && weiboHost && qqHost
             ? 0
             : 1;
}

bool Run::playWeiboShare() {
  std::vector<std::shared_ptr<WBBaseResponse>> answers;
  auto token = collectAnswers(answers);
  // Through the task screen's Weibo row, as the user shares; without the client the row's toast says so.
  auto list = openTaskList();
  if (!list) return false;
  if (options_.weiboClient == false)
    return shareRow(*list, TaskTypeWeiboShare, "weibo-share", {RowOutcome::Refused, kNoWeiboClient, {}});
  // What the user sees, as in the task list's share: the "分享成功" toast and the points alert.
  const bool shown = shareRow(*list, TaskTypeWeiboShare, "weibo-share");
  auto answer =
      answers.empty() ? nullptr : std::dynamic_pointer_cast<WBSendMessageToWeiboResponse>(answers[0]);
  const auto info = answer ? answer->requestUserInfo : nullptr;
  const bool good = shown && answer && answer->statusCode == WBResponseStatusSuccess && info &&
                    info->count() == 6 && info->valueForKey("task").intValue() == TaskTypeWeiboShare &&
                    info->valueForKey("user").longLongValue() > 0 &&
                    info->valueForKey("ShareMessageFrom").str() == "SendMessageToWeiboViewController";
  std::fprintf(out_, "weibo share: the app's delegate got %s status %ld with %zu user-info entries: %s\n",
               answer ? answer->className().c_str() : "no answer", answer ? answer->statusCode : 0L,
               info ? info->count() : size_t{0}, good ? "ok" : "FAILED");
  return good;
}

bool Run::playWeiboWebAuth() {
  using K = Action::Kind;
  std::vector<std::shared_ptr<WBBaseResponse>> answers;
  auto token = collectAnswers(answers);
  // Authorisation: the kit's page, granted by the user.
  if (!step("weibo-web-auth", K::Kit, kWeiboWebAuthEntry)) return false;
  if (!step("weibo-auth-granted", K::TapLink, "授权")) return false;
  runUntil([&] { return !answers.empty(); });
  auto auth = answers.empty() ? nullptr : std::dynamic_pointer_cast<WBAuthorizeResponse>(answers[0]);
  const bool authorised = auth && auth->statusCode == WBResponseStatusSuccess && auth->accessToken;
  std::fprintf(out_, "weibo web auth: the app's delegate got %s status %ld: %s\n",
               answers.empty() ? "no answer" : answers[0]->className().c_str(),
               answers.empty() ? 0L : answers[0]->statusCode, authorised ? "ok" : "FAILED");
  if (!authorised) return false;
  // Share through the composer page with the token just granted.
  Action share;
  share.kind = K::Kit;
  share.text = kWeiboWebShareEntry;
  share.args = {*auth->accessToken};
  if (!step("weibo-web-share", share)) return false;
  if (!step("weibo-share-sent", K::TapLink, "发送")) return false;
  runUntil([&] { return answers.size() > 1; });
  auto shared =
      answers.size() > 1 ? std::dynamic_pointer_cast<WBSendMessageToWeiboResponse>(answers[1]) : nullptr;
  const bool good = shared && shared->statusCode == WBResponseStatusSuccess;
  std::fprintf(out_, "weibo web share: the app's delegate got %s status %ld, %zu statuses on the world: %s\n",
               shared ? shared->className().c_str() : "no answer", shared ? shared->statusCode : 0L,
               world_->weiboApi().statuses().size(), good ? "ok" : "FAILED");
  return good;
}

bool Run::playWeiboSmsLogin() {
  using K = Action::Kind;
  // The SMS screen: presented over the app, at the bottom of its own navigation stack.
  auto smsScreen = []() -> std::shared_ptr<WBMessageRegisterViewController> {
    auto window = ui::Window::keyWindow();
    auto top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController()) {
      top = top->presentedViewController();
      if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(top);
          nav && !nav->viewControllers().empty())
        if (auto found =
                std::dynamic_pointer_cast<WBMessageRegisterViewController>(nav->viewControllers().front()))
          return found;
    }
    return nullptr;
  };
  std::vector<std::shared_ptr<WBAuthorizeResponse>> answers;
  auto token = collectAnswers(answers);
  Action open;
  open.kind = K::Kit;
  open.text = kWeiboSmsLoginEntry;
  if (!(step("weibo-sms-screen", open) && step("country-picker", K::TapText, "中国") &&
        step("country-picked", K::TapText, "香港地区") && step("phone", K::TapText, "请输入你的手机号", 0) &&
        step("phone-typed", K::Type, kWeiboSmsPhone, 0) && step("code", K::TapText, "请输入验证码", 0) &&
        step("code-asked", K::TapTitle, "获取验证码", 0)))
    return false;
  if (auto screen = smsScreen())
    std::fprintf(
        out_, "  countdown: %s\n",
        screen->sendVerifyCodeButton()->titleForState(ui::kControlStateDisabled).value_or("").c_str());
  // The kit's own requests are not the app's: wait for the world to have sent the code.
  runUntil([&] { return hotspot::latestSmsCode(world_->smsLogPath(), kWeiboSmsPhone).has_value(); });
  if (!step("code-typed", K::Code, kWeiboSmsPhone, 0)) return false;
  // The HUD shows while the submit is on its way: the screen is taken at once, before the loop runs
  // (a report settles first, and the answer would have come).
  if (!driver_.tapButton("确定")) {
    report("submit");
    std::fprintf(out_, "  no visible button \"确定\"\n");
    return false;
  }
  std::fprintf(out_, "> submit-hud\n");
  auto screen = smsScreen();
  if (screen && screen->progressHUD())
    std::fprintf(out_, "  hud: %s\n", screen->progressHUD()->text().c_str());
  takeShot("submit-hud");
  runUntil([&] { return !answers.empty(); });
  runFor(1);
  report("weibo-logged-in");
  const auto answer = answers.empty() ? nullptr : answers[0];
  const auto calls = world_->weiboOpen().smsCalls();
  const bool checked = calls.size() == 2 && calls[0].problem.empty() && calls[1].problem.empty();
  const bool good = answers.size() == 1 && answer->statusCode == WBResponseStatusSuccess &&
                    answer->userInfo && answer->userInfo->valueForKey("phone").str() == kWeiboSmsPhone &&
                    answer->accessToken && checked && phone::topScreen() != "WBMessageRegisterViewController";
  std::fprintf(out_,
               "weibo sms login: the world checked %zu calls%s, the app's delegate got %s status %ld%s: %s\n",
               calls.size(), checked ? "" : " (refused)", answer ? answer->className().c_str() : "no answer",
               answer ? answer->statusCode : 0L, answer && answer->userInfo ? " with the number" : "",
               good ? "ok" : "FAILED");
  return good;
}

bool Run::playWeiboHost() {
  using K = Action::Kind;
  auto& host = WeiboHost::shared();
  host.reset();
  auto& api = world_->weiboApi();
  auto kit = [&](const std::string& name, const char* entry, std::vector<std::string> args) {
    Action call;
    call.kind = K::Kit;
    call.text = entry;
    call.args = std::move(args);
    return step(name, call);
  };
  bool good = true;
  auto verdict = [&](const char* what, bool ok, const std::string& detail) {
    std::fprintf(out_, "weibo host %s: %s: %s\n", what, tools::printable(detail).c_str(),
                 ok ? "ok" : "FAILED");
    good = good && ok;
    return ok;
  };
  auto lastAnswer = [&] { return host.answers().empty() ? std::string("none") : host.answers().back(); };
  auto lastReply = [&] { return host.replies().empty() ? std::string("none") : host.replies().back(); };
  auto newAnswer = [&](size_t before) { return runUntil([&] { return host.answers().size() > before; }); };
  auto newReply = [&](size_t before) { return runUntil([&] { return host.replies().size() > before; }); };
  const std::string me = hotspot::kWeiboLoopbackUid, buddy = hotspot::kWeiboLoopbackFriendUid,
                    stranger = hotspot::kWeiboLoopbackStrangerUid;

  // Quick authorisation: no page, the answer carries the token.
  if (!kit("weibo-quick-auth", kWeiboQuickAuthEntry, {})) return false;
  newAnswer(0);
  if (!verdict("quick authorisation", host.token() && host.uid() == me,
               lastAnswer() + ", user " + host.uid().value_or("none")))
    return false;
  const std::string token = *host.token();

  // The Open API: the friend's profile and the friendship both ways.
  size_t replies = host.replies().size();
  if (!kit("weibo-user", kWeiboUserEntry, {buddy})) return false;
  newReply(replies);
  verdict("user info",
          lastReply().find("user " + buddy + ": ") == 0 && lastReply().find("rror") == std::string::npos,
          lastReply());
  replies = host.replies().size();
  if (!kit("weibo-friendship", kWeiboFriendshipEntry, {buddy})) return false;
  newReply(replies);
  verdict("friendship", lastReply() == "friendship with " + buddy + ": following yes, followed by yes",
          lastReply());

  // The recommendation page: the friend invited.
  size_t answers = host.answers().size();
  if (!kit("weibo-recommend", kWeiboRecommendEntry, {buddy})) return false;
  if (!step("weibo-invited", K::TapLink, "邀请")) return false;
  newAnswer(answers);
  const auto invitations = world_->weiboInvite().invitations();
  verdict(
      "invitation page",
      lastAnswer() == "WBSDKAppRecommendResponse status 0" && invitations.size() == 1 &&
          invitations[0].uids == std::vector<std::string>{buddy},
      base::format("%@, %d invitations on the world", lastAnswer(), static_cast<int>(invitations.size())));

  // The follow button: its page, the stranger followed.
  replies = host.replies().size();
  if (!kit("weibo-follow", kWeiboFollowEntry, {stranger})) return false;
  if (!step("weibo-followed", K::TapLink, "关注")) return false;
  newReply(replies);
  verdict("follow button",
          api.follows(me, stranger) && lastReply().find("\"已关注\": success") != std::string::npos,
          lastReply());

  // The composer with a picture: uploaded, then the page; the status holds the world's reference.
  const std::string text = "小翎WiFi连接你我";
  answers = host.answers().size();
  if (!kit("weibo-composer", kWeiboComposerPictureEntry, {text})) return false;
  if (!step("weibo-composer-sent", K::TapLink, "发送")) return false;
  newAnswer(answers);
  const auto statuses = api.statuses();
  const bool posted = !statuses.empty() && statuses.back().text == text && !statuses.back().picture.empty();
  verdict(
      "composer", lastAnswer() == "WBSendMessageToWeiboResponse status 0" && posted,
      lastAnswer() + (posted ? ", the status with its picture on the world" : ", no status with a picture"));

  // The hot-comments button: the status just posted among the comments.
  replies = host.replies().size();
  if (!kit("weibo-hot-comments", kWeiboHotCommentsEntry, {"小翎WiFi"})) return false;
  if (!step("weibo-comments-done", K::TapLink, "完成")) return false;
  newReply(replies);
  verdict("hot-comments button",
          lastReply().find(": success, code=0&count=") != std::string::npos &&
              lastReply().find("count=0") == std::string::npos,
          lastReply());

  // The statistics: a page view with an event in it, sent at once.
  const std::string page = "weibo-host-page", event = "share-tapped";
  if (!kit("weibo-page-begin", kWeiboPageViewEntry, {page, "begin"})) return false;
  if (!kit("weibo-event", kWeiboEventEntry, {event})) return false;
  runFor(5);
  if (!kit("weibo-page-end", kWeiboPageViewEntry, {page, "end"})) return false;
  if (!kit("weibo-stats-upload", kWeiboStatsUploadEntry, {})) return false;
  auto kept = [&](long long type, const char* key, const std::string& id) {
    for (const auto& record : world_->weiboOpen().keptStatisticsRecords())
      if (record["type"].longLongValue() == type && record[key].isString() && record[key].str() == id)
        return true;
    return false;
  };
  auto both = [&] {
    return kept(WBSDKStatisticsRecordTypePageView, "page_id", page) &&
           kept(WBSDKStatisticsRecordTypeEvent, "event_id", event);
  };
  // An upload soon after another waits for the kit's next period.
  if (!runUntil(both)) {
    runFor(WBSDKStatisticsRecordManager::uploadFrequency());
    runUntil(both);
  }
  verdict("statistics", both(),
          base::format("page view %@, event %@ on the world",
                       kept(WBSDKStatisticsRecordTypePageView, "page_id", page) ? "kept" : "missing",
                       kept(WBSDKStatisticsRecordTypeEvent, "event_id", event) ? "kept" : "missing"));

  // Log-out: the token revoked.
  replies = host.replies().size();
  if (!kit("weibo-logout", kWeiboLogOutEntry, {})) return false;
  newReply(replies);
  verdict("log-out", !api.isTokenValid(token) && lastReply().find("\"result\":\"true\"") != std::string::npos,
          lastReply() + (api.isTokenValid(token) ? ", the token still valid" : ", the token revoked"));

  std::string all;
  callKitEntry(kWeiboHostAnswersEntry, {}, &all, nullptr);
  std::fprintf(out_, "weibo host: %s\n", tools::printable(all).c_str());
  host.reset();
  return good;
}

bool Run::playQQHost() {
  auto& host = QQHost::shared();
  host.reset();
  // The current client, taking logins and every kind of share, group tribes among them.
  auto client = qqclient::QQClient::installVersions(6, 0, qqclient::schemesFor(qqclient::Preset::Current));
  bool good = true;
  // Each verdict follows the URLs the kit took for it.
  size_t took = 0;
  auto verdict = [&](const char* what, bool ok, const std::string& detail) {
    for (; took < host.urls().size(); ++took)
      std::fprintf(out_, "  kit took %s\n", tools::printable(host.urls()[took]).c_str());
    std::fprintf(out_, "qq host %s: %s: %s\n", what, tools::printable(detail).c_str(), ok ? "ok" : "FAILED");
    good = good && ok;
    return ok;
  };
  // One kit action as a step; its answer, or none when the entry refused.
  auto kit = [&](const std::string& name, const char* entry,
                 std::vector<std::string> args) -> std::optional<std::string> {
    std::string answer, why;
    const bool called = callKitEntry(entry, args, &answer, &why);
    const bool ran = runFor(1);
    report(name);
    if (!called) return std::fprintf(out_, "  %s\n", why.c_str()), std::nullopt;
    std::fprintf(out_, "  answer: %s\n", tools::printable(answer).c_str());
    if (!ran) std::fprintf(out_, "  timed out\n");
    return answer;
  };
  auto lastEvent = [&] { return host.events().empty() ? std::string("none") : host.events().back(); };
  auto newEvent = [&](size_t before) { return runUntil([&] { return host.events().size() > before; }); };
  auto stop = [&] {
    host.reset();
    return false;
  };

  // The world's share limit keeps the kit's web share off, so the shares go to the client.
  world_->qqOpen().setShareLimitAnswer(R"({"ret":0,"subcode":1})");
  // A login through the client: the social actions below need the session.
  if (!kit("qq-host-login", kQQLoginEntry, {"get_user_info"})) return stop();
  newEvent(0);
  auto oauth = host.oauth();
  if (!verdict("login", lastEvent() == "rezevazDidLogin" && oauth && oauth->isSessionValid(),
               lastEvent() + ", open id " + (oauth ? oauth->session().openId().value_or("none") : "none")))
    return stop();

  // The shares: the client takes each and answers through the app's QQ scheme to its delegate.
  std::vector<std::string> answers;
  auto observer = base::NotificationCenter::defaultCenter().addObserverForName(
      kNotifMsgShareCallback, base::Value(), [&](const base::Notification& n) {
        if (auto r = n.object.as<QQBaseResp>()) answers.push_back(r->result);
      });
  const std::pair<const char*, const char*> targets[] = {{"friend", "0"}, {"tribe", "2"}};
  for (const auto& [target, shareType] : targets) {
    const size_t sharesBefore = client->shares().size(), answersBefore = answers.size();
    const auto code = kit(std::string("qq-share-") + target, kQQShareEntry, {target});
    runUntil([&] { return answers.size() > answersBefore; });
    const qqclient::Share* share =
        client->shares().size() > sharesBefore ? &client->shares()[sharesBefore] : nullptr;
    auto item = [](const std::map<std::string, std::string>& m, const char* key) {
      auto it = m.find(key);
      return it == m.end() ? std::string() : it->second;
    };
    const std::string answered = answers.size() > answersBefore ? answers[answersBefore] : "";
    const bool took = share && share->accepted && item(share->query, "shareType") == shareType &&
                      share->fileType == "news" && item(share->texts, "title") == ShareContent::kTitle &&
                      share->previewBytes > 0;
    verdict(
        std::string("share to a ").append(target == std::string("friend") ? "friend" : "group tribe").c_str(),
        code == "0" && took && answered == "0",
        base::format("sent %@, %@, the app's delegate got %@", code.value_or("nothing"),
                     share ? qqclient::QQClient::describe(*share) : std::string("the client got nothing"),
                     answered.empty() ? std::string("no answer") : "\"" + answered + "\""));
  }
  observer.reset();

  // The online-status query: one number online, one offline, as the world holds them.
  const std::string online = "10001", offline = "10002";
  world_->qqOpen().setOnline(online, true);
  world_->qqOpen().setOnline(offline, false);
  const size_t queries = world_->qqOpen().calls(hotspot::kQQOnlinePath).size();
  size_t before = host.events().size();
  kit("qq-online", kQQOnlineEntry, {online + "," + offline});
  newEvent(before);
  verdict("online status",
          host.events().size() > before &&
              lastEvent() == base::format("isOnlineResponse %@ YES, %@ NO", online, offline) &&
              world_->qqOpen().calls(hotspot::kQQOnlinePath).size() == queries + 1,
          host.events().size() > before ? lastEvent() : "no answer");

  // The QZone client on the phone: from version 4 on the facade's social actions go to it as commands.
  auto zone = qzoneclient::QZoneClient::install(5);
  const int version = OpenApi::qzoneVersion();
  before = host.events().size();
  const auto invited = kit("qq-social-invite", kQQSocialEntry, {"invite"});
  newEvent(before);
  const bool command = zone->commands().size() == 1 && zone->commands()[0].name == "AppInvitation" &&
                       zone->commands()[0].params;
  verdict("invitation through the QZone client",
          version >= 4 && invited == "YES" && command && lastEvent() == "responseDidReceived AppInvitation 0",
          base::format("QZone version %d, %@, the session delegate heard %@", version,
                       command ? "the client took the command AppInvitation" : "no command at the client",
                       host.events().size() > before ? lastEvent() : "nothing"));

  // A request from the QZone client reaches the session delegate, which takes it and answers.
  const std::string text = "来自空间的邀请";
  before = host.events().size();
  const bool asked =
      oauth->session().appId() &&
      zone->sendRequest("rezevaz" + *oauth->session().appId(),
                        qzoneclient::request(7, {base::Value(qzoneclient::textMessage(text))}));
  runUntil([&] { return host.events().size() > before && !zone->answers().empty(); });
  report("qzone-request");
  const qzoneclient::Answer* reply = zone->answers().empty() ? nullptr : &zone->answers().back();
  const bool answeredBack = reply && reply->problem.empty() && reply->rootClass == "RezevazApiResp" &&
                            reply->retCode == 0 && reply->seq == 7 && reply->platform == 1 &&
                            reply->texts == std::vector<std::string>{text};
  verdict("QZone request",
          asked && host.events().size() > before &&
              lastEvent() == "onRezevazReq seq 7, platform 1, RezevazTextMessageObjV1 \"" + text +
                                 "\"; answered 0, send result 0" &&
              answeredBack,
          (host.events().size() > before ? lastEvent() : std::string("the session delegate heard nothing")) +
              "; the client read " + (reply ? qzoneclient::QZoneClient::describe(*reply) : "no answer"));

  std::string session;
  callKitEntry(kQQSessionEntry, {}, &session, nullptr);
  for (; took < host.urls().size(); ++took)
    std::fprintf(out_, "  kit took %s\n", tools::printable(host.urls()[took]).c_str());
  std::fprintf(out_, "qq host: %s\n", tools::printable(session).c_str());
  qzoneclient::QZoneClient::uninstall();
  host.reset();
  return good;
}

bool Run::playQQRegister() {
  auto& qqOpen = world_->qqOpen();
  const size_t policyBefore = qqOpen.calls(hotspot::kQQPolicyPath).size();
  const size_t limitBefore = qqOpen.calls(hotspot::kQQShareLimitPath).size();
  Action make;
  make.kind = Action::Kind::Kit;
  make.text = kQQRegisterEntry;
  if (!step("qq-register", make)) return false;
  auto recorded = [] { return !qqclient::QQClient::read().registrations.empty(); };
  auto answered = [&] {
    return qqOpen.calls(hotspot::kQQPolicyPath).size() > policyBefore &&
           qqOpen.calls(hotspot::kQQShareLimitPath).size() > limitBefore;
  };
  // The calls are answered once the facade's manager has read both replies: let the app settle.
  runUntil([&] { return recorded() && answered(); });
  settle();
  // The record carries the icons the package declares.
  auto withIcons = [] {
    const auto found = qqclient::QQClient::read();
    if (found.registrations.empty()) return false;
    const auto& icons = found.registrations.back().iconSizes;
    return std::all_of(std::begin(kPackageIcons), std::end(kPackageIcons), [&](const char* name) {
      auto it = icons.find(name);
      return it != icons.end() && it->second > 0;
    });
  };
  const bool good = recorded() && answered() && withIcons();
  std::fprintf(out_, "qq register: plug-in record %s%s, policy and share-limit calls %s: %s\n",
               !recorded()                       ? "missing"
               : qqclient::QQClient::installed() ? "held by the client"
                                                 : "left for a QQ client (none installed)",
               withIcons() ? " with both icons" : " without the icons", answered() ? "answered" : "missing",
               good ? "ok" : "FAILED");
  return good;
}

bool Run::playWeiboRegister() {
  auto manager = WBAidManager::sharedInstance();
  auto& weiboOpen = world_->weiboOpen();
  runUntil([&] { return !weiboOpen.aidCalls().empty() && manager->aidStatus() != 1; });
  settle();
  const auto calls = weiboOpen.aidCalls();
  const bool answered = !calls.empty() && calls.back().problem.empty();
  const bool stored = manager->aid() == std::optional<std::string>(hotspot::kLoopbackWeiboAid);
  std::fprintf(out_, "weibo register: %zu aid fetches, %s, aid %s: %s\n", calls.size(),
               calls.empty() ? "none answered"
               : answered    ? "the world's checks passed"
                             : ("refused for " + calls.back().problem).c_str(),
               stored ? "stored" : "missing", answered && stored ? "ok" : "FAILED");
  return answered && stored;
}

bool Run::playWeiboStats() {
  auto aid = WBAidManager::sharedInstance();
  auto& weiboOpen = world_->weiboOpen();
  if (!runUntil([&] { return aid->aidStatus() != 1; }) || !aid->aid()) {
    std::fprintf(out_, "weibo stats: the install id was not fetched: FAILED\n");
    return false;
  }
  // Twice to the background and back, a minute each; every move is a statistics record.
  auto& app = ui::Application::sharedApplication();
  for (int i = 0; i < 2; ++i) {
    app.resignActive();
    app.enterBackground();
    if (!runFor(60)) return std::fprintf(out_, "  timed out in the background\n"), false;
    app.enterForeground();
    app.becomeActive();
    if (!runFor(60)) return std::fprintf(out_, "  timed out in the foreground\n"), false;
  }
  report("background-foreground");
  auto count = [&](long long type) {
    size_t n = 0;
    for (const auto& record : weiboOpen.keptStatisticsRecords()) n += record["type"].longLongValue() == type;
    return n;
  };
  auto held = [&] {
    return count(WBSDKStatisticsRecordTypeAppStart) >= 2 && count(WBSDKStatisticsRecordTypeAppEnd) >= 2;
  };
  // The upload timer runs from the registration on, every uploadFrequency() seconds of the clock.
  runFor(WBSDKStatisticsRecordManager::uploadFrequency());
  runUntil(held);
  report("upload-period");
  const auto uploads = weiboOpen.statisticsUploads();
  std::fprintf(out_, "weibo statistics host: %zu uploads\n", uploads.size());
  for (const auto& upload : uploads) {
    const base::Value& doc = upload.document;
    std::fprintf(out_, "  upload: %s, aid %s, channel %s, version %s, length %lld\n",
                 upload.problem.empty() ? "checks passed" : ("refused for " + upload.problem).c_str(),
                 doc["aid"].isString() ? "present" : "absent",
                 tools::printable(doc["channel"].isString() ? doc["channel"].str() : "").c_str(),
                 tools::printable(doc["version"].isString() ? doc["version"].str() : "").c_str(),
                 doc["length"].longLongValue());
    for (const auto& record : upload.records) {
      std::string ids;
      for (const char* key : {"page_id", "event_id", "extend"})
        if (record[key].isString()) ids += base::format(" %s %@", key, tools::printable(record[key].str()));
      std::fprintf(out_, "    record type %lld%s\n", record["type"].longLongValue(), ids.c_str());
    }
  }
  const bool good = held();
  std::fprintf(out_, "weibo stats: the world holds %zu start and %zu end records: %s\n",
               count(WBSDKStatisticsRecordTypeAppStart), count(WBSDKStatisticsRecordTypeAppEnd),
               good ? "ok" : "FAILED");
  return good;
}

// ---- The task list's roads

namespace {

// The first view under `root` (itself included) that `match` accepts, depth first.
std::shared_ptr<ui::View> findView(const std::shared_ptr<ui::View>& root,
                                   const std::function<bool(const ui::View&)>& match) {
  if (!root) return nullptr;
  if (match(*root)) return root;
  for (const auto& sub : root->subviews())
    if (auto found = findView(sub, match)) return found;
  return nullptr;
}

bool showsText(const ui::View& v, const std::string& text) {
  auto label = dynamic_cast<const ui::Label*>(&v);
  return label && label->text() == text;
}

// Every label's text under `root`, in view order.
void labelTexts(const ui::View& root, std::vector<std::string>* texts) {
  if (auto label = dynamic_cast<const ui::Label*>(&root); label && !label->text().empty())
    texts->push_back(label->text());
  for (const auto& sub : root.subviews()) labelTexts(*sub, texts);
}

}  // namespace

std::shared_ptr<ShareTaskVC> Run::openTaskList() {
  if (!step("task-tile", Action::Kind::TapText, "赚翎豆", 0.5)) return nullptr;
  auto list = std::dynamic_pointer_cast<ShareTaskVC>(topController());
  if (!list) return std::fprintf(out_, "  the tile opened no task list\n"), nullptr;
  // The list is asked for a second after the screen is made.
  const bool loaded = runUntil([&] { return list->dataArr() && list->dataArr()->count() > 0; });
  report("task-list");
  if (!loaded) return std::fprintf(out_, "  no task came\n"), nullptr;
  std::string rows;
  for (size_t i = 0; i < list->dataArr()->count(); ++i) {
    const base::Value& task = list->dataArr()->objectAtIndex(i);
    rows += (rows.empty() ? "" : " | ") + task["remark"].str() + " (" +
            std::to_string(task["type"].intValue()) + ")";
  }
  std::fprintf(out_, "  task list: %s\n", rows.c_str());
  return list;
}

bool Run::tapTaskRow(ShareTaskVC& list, int type) {
  int row = -1;
  for (size_t i = 0; row < 0 && i < list.dataArr()->count(); ++i)
    if (list.dataArr()->objectAtIndex(i)["type"].intValue() == type) row = static_cast<int>(i);
  // The row's action: the button tagged with the row that shows its status.
  auto action = row < 0 ? nullptr : findView(list.tableView(), [&](const ui::View& v) {
    return dynamic_cast<const ui::Button*>(&v) && v.tag() == row && ui::TestDriver::isVisible(v) &&
           std::any_of(v.subviews().begin(), v.subviews().end(), [](const auto& sub) {
             return showsText(*sub, "去完成") || showsText(*sub, "已完成");
           });
  });
  if (!action) return std::fprintf(out_, "  no visible task row of type %d\n", type), false;
  driver_.tap(*action);
  return true;
}

bool Run::shareRow(ShareTaskVC& list, int type, const std::string& name, const RowOutcome& expected) {
  // A toast still showing from the row before is not this row's.
  runUntil([&] { return driver_.toasts().empty(); });
  const auto client = qqclient::QQClient::installed();
  const size_t clientShares = client ? client->shares().size() : 0;
  const size_t opened = device::InstalledApps::shared().openedURLs().size();
  if (!tapTaskRow(list, type)) return false;
  // The client takes the share and answers; the app reports it and shows the points. Without the
  // client the app says so in a toast and nothing else happens: twenty seconds of the clock at most.
  std::vector<std::string> toasts;
  const double until = base::now() + 20;
  auto seen = [&](const std::string& text) {
    return std::find(toasts.begin(), toasts.end(), text) != toasts.end();
  };
  const bool refused = expected.kind == RowOutcome::Refused;
  runUntil([&] {
    for (const auto& t : driver_.toasts())
      if (!seen(t)) toasts.push_back(t);
    return !driver_.alerts().empty() || (refused && seen(expected.toast)) || base::now() >= until;
  });
  report(name);
  // The toasts that came and went before the screenshot (those still showing are printed with it).
  const auto showing = driver_.toasts();
  for (const auto& t : toasts)
    if (std::find(showing.begin(), showing.end(), t) == showing.end())
      std::fprintf(out_, "  toast seen: %s\n", t.c_str());
  auto alerts = driver_.alerts();
  bool good;
  if (refused) {
    good = seen(expected.toast) && alerts.empty();
    std::fprintf(out_, "%s: without the client, toast \"%s\" %s%s: %s\n", name.c_str(),
                 expected.toast.c_str(), seen(expected.toast) ? "shown" : "missing",
                 alerts.empty() ? "" : ", yet an alert", good ? "ok" : "FAILED");
  } else if (expected.kind == RowOutcome::Silent) {
    // Nothing on the screen, nothing handed to the QQ client; what the kit opened instead is listed.
    const auto now = qqclient::QQClient::installed();
    const bool untouched = !now || now->shares().size() == clientShares;
    good = toasts.empty() && alerts.empty() && untouched;
    std::fprintf(out_, "  the tap showed nothing: %s\n", expected.why.c_str());
    const auto urls = device::InstalledApps::shared().openedURLs();
    for (size_t i = opened; i < urls.size(); ++i)
      std::fprintf(out_, "  the kit opened %s\n", tools::printable(base::maskQuerySecrets(urls[i])).c_str());
    std::fprintf(out_, "%s: nothing shown%s%s: %s\n", name.c_str(), toasts.empty() ? "" : ", yet a toast",
                 alerts.empty() ? "" : ", yet an alert",
                 good        ? "ok"
                 : untouched ? "FAILED"
                             : "FAILED (the QQ client took the share)");
  } else {
    const std::string title = alerts.empty() ? "" : alerts.front()->title();
    const std::string message = alerts.empty() ? "" : alerts.front()->message();
    const std::string points = base::format("您已经获得了%d翎豆", hotspot::Backend::kMissionPoints);
    const bool toasted = seen("分享成功");
    good = toasted && title == "分享成功" && message == points;
    std::fprintf(out_, "%s: toast \"分享成功\" %s, alert \"%s\": %s\n", name.c_str(),
                 toasted ? "shown" : "missing", message.c_str(), good ? "ok" : "FAILED");
  }
  if (!alerts.empty()) driver_.answerAlert("确定");
  runFor(0.5);
  return good;
}

RowOutcome Run::qzoneRowOutcome() const {
  const auto preset = options_.qqClient.value_or(qqclient::Preset::None);
  if (preset == qqclient::Preset::None) return {RowOutcome::Refused, kNoQQClient, {}};
  if (preset == qqclient::Preset::Old)
    return {RowOutcome::Silent,
            {},
            base::format("the old QQ client takes no QZone share from the kit, which offers the share page "
                         "to a browser instead (%@)",
                         browser::DefaultBrowser::installed() ? "the browser opens it"
                                                              : "no browser on the phone opens it")};
  return {};
}

bool Run::playShare() {
  auto list = openTaskList();
  if (!list) return false;
  // A client left out by the options: its row ends with the app's toast saying so, and earns nothing.
  const bool noWeibo = options_.weiboClient == false, noWeChat = options_.wechatClient == false;
  const bool weibo = shareRow(*list, TaskTypeWeiboShare, "weibo-row",
                              noWeibo ? RowOutcome{RowOutcome::Refused, kNoWeiboClient, {}} : RowOutcome{});
  const bool wechat =
      shareRow(*list, TaskTypeWeChatShare, "wechat-row",
               noWeChat ? RowOutcome{RowOutcome::Refused, kNoWeChatClient, {}} : RowOutcome{});
  // The QZone row: the world's share limit keeps the kit's web share off, so the share goes to the
  // QQ client once the kit has its preview, and the client's answer earns the points. Without the
  // client the app says so; an old one takes no QZone share, and the tap shows nothing.
  world_->qqOpen().setShareLimitAnswer(R"({"ret":0,"subcode":1})");
  const RowOutcome zone = qzoneRowOutcome();
  const bool qzone = shareRow(*list, TaskTypeQQShare, "qzone-row", zone);
  const int64_t earned = world_->backend().points(hotspot::kDemoPhone);
  const int shared = 3 - int{noWeibo} - int{noWeChat} - int{zone.kind != RowOutcome::Shared};
  const int64_t expected = shared * hotspot::Backend::kMissionPoints;
  const bool good = weibo && wechat && qzone && earned == expected;
  std::fprintf(out_, "share: the world credited %lld points, expected %lld: %s\n",
               static_cast<long long>(earned), static_cast<long long>(expected), good ? "ok" : "FAILED");
  return good;
}

bool Run::relaunch(const std::function<void()>& openedBy) {
  auto& app = ui::Application::sharedApplication();
  app.enterBackground();
  runFor(0.5);
  // Every shared instance of the app and its kits goes with the process, as in tearDown; the
  // sandbox, the keychain, the phone's pasteboards and the other apps stay.
  phone::QQHost::resetKits();
  ui::AlertView::removeAllAlerts();
  app.reset();
  delegate_.reset();
  base::resetSharedInstances(base::SharedScope::kApp);
  base::UserDefaults::resetStandardUserDefaults();
  delegate_ = AppDelegate::create();
  app.setDelegate(delegate_);
  app.registerURLSchemes(AppDelegate::urlSchemes());
  if (!launchApp(openedBy)) return std::fprintf(out_, "  the app did not launch again\n"), false;
  return true;
}

bool Run::playShareRestart() {
  world_->qqOpen().setShareLimitAnswer(R"({"ret":0,"subcode":1})");
  // An old QQ client takes no QZone share: the kit offers its share page to the browser, whose result
  // URL (the app's page scheme on the authorisation host) answers it, whenever the user is done there.
  const auto browser = browser::DefaultBrowser::installed();
  const bool browserRoad = options_.qqClient == qqclient::Preset::Old;
  const std::string browserResult = "rezevaz" + world_->setting(kQQAppIdSetting) + "://" +
                                    qqSetting(kQQAuthHostSetting, kQQAuthHostDefault) +
                                    "/?#action=shareToQQ&result=complete&response=%7B%22ret%22%3A0%7D";
  struct Row {
    int type;
    const char* name;
    std::function<bool()> taken;          // the client took the share
    std::function<size_t()> release;      // the client's kept answers opened in the app
    std::function<std::string()> answer;  // the URL of the client's last answer
  };
  const Row rows[] = {
      {TaskTypeWeiboShare, "weibo-row",
       [] { return !weiboclient::WeiboClient::installed()->received().empty(); },
       [] { return weiboclient::WeiboClient::installed()->releaseAnswers(); },
       [] { return weiboclient::WeiboClient::installed()->received().back().reply; }},
      {TaskTypeWeChatShare, "wechat-row",
       [] { return !wechatclient::WeChatClient::installed()->received().empty(); },
       [] { return wechatclient::WeChatClient::installed()->releaseAnswers(); },
       [] { return wechatclient::WeChatClient::installed()->received().back().reply; }},
      browserRoad
          ? Row{TaskTypeQQShare, "qzone-row", [browser] { return browser && !browser->opened().empty(); },
                [browserResult] {
                  return size_t{device::InstalledApps::shared().openURL(browserResult, browser::kBundleId)};
                },
                [browserResult] { return browserResult; }}
          : Row{TaskTypeQQShare, "qzone-row",
                [] { return !qqclient::QQClient::installed()->shares().empty(); },
                [] { return qqclient::QQClient::installed()->releaseAnswers(); },
                [] { return qqclient::QQClient::installed()->shares().back().reply; }},
  };
  if (!weiboclient::WeiboClient::installed() || !wechatclient::WeChatClient::installed() ||
      !qqclient::QQClient::installed() || (browserRoad && !browser))
    return std::fprintf(out_,
                        "share-restart: the road needs the Weibo, WeChat and QQ clients (an old one with the "
                        "browser)\n"),
           false;
  weiboclient::WeiboClient::installed()->holdAnswers();
  wechatclient::WeChatClient::installed()->holdAnswers();
  qqclient::QQClient::installed()->holdAnswers();
  bool good = true;
  for (const auto& row : rows) {
    auto list = openTaskList();
    if (!list || !tapTaskRow(*list, row.type)) return false;
    // The client takes the share (the QZone one once the kit has its preview) and keeps its answer.
    const bool taken = runUntil(row.taken);
    report(std::string(row.name) + "-sent");
    if (!taken) return std::fprintf(out_, "  the client took no share\n"), false;
    // The client's answer opens the app again, which becomes active.
    size_t opened = 0;
    if (!relaunch([&] { opened = row.release(); })) return false;
    std::fprintf(out_, "  the app was ended in the background and launched again\n");
    runUntil([&] { return !driver_.alerts().empty(); });
    std::vector<std::string> toasts = driver_.toasts();
    report(row.name);
    auto alerts = driver_.alerts();
    const std::string message = alerts.empty() ? "" : alerts.front()->message();
    const std::string points = base::format("您已经获得了%d翎豆", hotspot::Backend::kMissionPoints);
    const bool toasted = std::find(toasts.begin(), toasts.end(), "分享成功") != toasts.end();
    const bool shown = opened == 1 && toasted && message == points;
    std::fprintf(out_, "%s: answered after the restart, toast \"分享成功\" %s, alert \"%s\": %s\n", row.name,
                 toasted ? "shown" : "missing", message.c_str(), shown ? "ok" : "FAILED");
    if (!alerts.empty()) driver_.answerAlert("确定");
    runFor(3);
    // The same answer again, as another app may replay it: nothing more.
    const int64_t before = world_->backend().points(hotspot::kDemoPhone);
    const bool reopened = device::InstalledApps::shared().openURL(row.answer(), "com.replaying.app");
    runFor(3);
    const bool once = world_->backend().points(hotspot::kDemoPhone) == before && driver_.alerts().empty();
    std::fprintf(out_, "%s: the same answer opened again (%s) credited nothing more: %s\n", row.name,
                 reopened ? "handled" : "not handled", once ? "ok" : "FAILED");
    good = good && shown && once;
  }
  const int64_t earned = world_->backend().points(hotspot::kDemoPhone);
  const int64_t expected = 3 * hotspot::Backend::kMissionPoints;
  good = good && earned == expected;
  std::fprintf(out_, "share-restart: the world credited %lld points, expected %lld: %s\n",
               static_cast<long long>(earned), static_cast<long long>(expected), good ? "ok" : "FAILED");
  return good;
}

bool Run::playShareRetry() {
  world_->qqOpen().setShareLimitAnswer(R"({"ret":0,"subcode":1})");
  if (!weiboclient::WeiboClient::installed() || !wechatclient::WeChatClient::installed() ||
      !qqclient::QQClient::installed())
    return std::fprintf(out_, "share-retry: the road needs the Weibo, WeChat and current QQ clients\n"),
           false;
  using Fault = hotspot::Backend::CompletionFault;
  auto& app = ui::Application::sharedApplication();
  auto hasToast = [this](const char* text) {
    const auto toasts = driver_.toasts();
    return std::find(toasts.begin(), toasts.end(), text) != toasts.end();
  };
  const struct {
    int type;
    const char* name;
    const char* lost;              // how the first completion was lost
    const char* after;             // when it was told again
    std::function<bool()> answer;  // the share answered, its completion failing as the world was told
    std::function<bool()> again;   // the road that tells it again
  } rows[] = {
      {TaskTypeWeiboShare, "weibo-row", "refused (500)", "the next launch",
       [this, hasToast] {
         world_->backend().failCompletions({Fault::Refused});
         return runUntil([&] { return hasToast("分享失败"); });
       },
       [this] { return relaunch(); }},
      {TaskTypeWeChatShare, "wechat-row", "cut before the campaign acted", "the return to the app",
       [this, hasToast] {
         world_->backend().failCompletions({Fault::Cut});
         return runUntil([&] { return hasToast("分享失败"); });
       },
       [this, &app] {
         app.enterBackground();
         runFor(0.5);
         app.becomeActive();
         return true;
       }},
      // The client keeps its answer; the app is ended as soon as the answer came, before its call went
      // (a call that did go out is cut before the campaign acts).
      {TaskTypeQQShare, "qzone-row", "lost to the app's end", "the next launch",
       [this] {
         auto client = qqclient::QQClient::installed();
         if (!runUntil([&] { return !client->shares().empty(); })) return false;
         world_->backend().failCompletions({Fault::Cut});
         return client->releaseAnswers() == 1;
       },
       [this] { return relaunch(); }},
  };
  qqclient::QQClient::installed()->holdAnswers();
  const std::string points = base::format("您已经获得了%d翎豆", hotspot::Backend::kMissionPoints);
  bool good = true;
  int64_t credited = 0;
  for (const auto& row : rows) {
    runUntil([&] { return driver_.toasts().empty(); });
    auto list = openTaskList();
    if (!list || !tapTaskRow(*list, row.type)) return false;
    const bool answered = row.answer();
    report(std::string(row.name) + "-lost");
    const bool kept = answered && world_->backend().points(hotspot::kDemoPhone) == credited;
    if (!row.again()) return false;
    runUntil([&] { return !driver_.alerts().empty(); });
    report(row.name);
    auto alerts = driver_.alerts();
    const std::string message = alerts.empty() ? "" : alerts.front()->message();
    if (!alerts.empty()) driver_.answerAlert("确定");
    runFor(0.5);
    credited += hotspot::Backend::kMissionPoints;
    const bool once = world_->backend().points(hotspot::kDemoPhone) == credited;
    const bool shown = kept && message == points && once;
    std::fprintf(out_, "%s: the completion %s, told again at %s, alert \"%s\", credited once: %s\n", row.name,
                 row.lost, row.after, message.c_str(), shown ? "ok" : "FAILED");
    good = good && shown;
  }
  // Nothing is owed any more: another launch and return tell the campaign nothing.
  const size_t told = world_->backend().requestCount(hotspot::Role::Campaign, "/mission/complete");
  if (!relaunch()) return false;
  runFor(3);
  const bool quiet = world_->backend().requestCount(hotspot::Role::Campaign, "/mission/complete") == told &&
                     driver_.alerts().empty();
  const int64_t earned = world_->backend().points(hotspot::kDemoPhone);
  const int64_t expected = 3 * hotspot::Backend::kMissionPoints;
  good = good && quiet && earned == expected;
  std::fprintf(out_, "share-retry: the world credited %lld points, expected %lld, nothing told after: %s\n",
               static_cast<long long>(earned), static_cast<long long>(expected), good ? "ok" : "FAILED");
  return good;
}

bool Run::playInvite() {
  using K = Action::Kind;
  auto list = openTaskList();
  if (!list || !tapTaskRow(*list, TaskTypeInvite)) return false;
  runFor(0.5);
  report("invite-screen");
  if (!std::dynamic_pointer_cast<InviteRegisterVC>(topController()))
    return std::fprintf(out_, "  no invitation screen\n"), false;
  if (!tapTag(InviteRegisterVC::kSMSTag) || !runFor(0.5)) return false;
  report("sms-invite");
  auto sms = std::dynamic_pointer_cast<SMSInviteVC>(topController());
  if (!sms) return std::fprintf(out_, "  no SMS invitation screen\n"), false;

  // A number typed into the alert.
  if (!step("add-number", K::TapText, "添加手机号码", 0.5)) return false;
  auto alerts = driver_.alerts();
  auto field = alerts.empty() ? nullptr : alerts.front()->textFieldAtIndex(0);
  if (!field) return std::fprintf(out_, "  no number alert\n"), false;
  // The alert's field lives outside the window, where no keyboard reaches: its text is set as typed.
  field->setText(kInvitedPhone);
  driver_.answerAlert("确定");
  runFor(0.5);
  report("number-added");

  // Two contacts ticked in the picker: names ending in digits keep them.
  if (!step("contact-picker", K::TapText, "通讯录选择", 0.5)) return false;
  auto picker = std::dynamic_pointer_cast<ContactSelectVC>(topController());
  if (!picker) return std::fprintf(out_, "  no contact picker\n"), false;
  runUntil([&] { return picker->answered(); });
  report("contacts");
  const std::vector<std::string> picked = {"13500135000", "10086"};
  for (const auto& number : picked) {
    auto shown = findText(driver_, number);
    auto row = shown ? shown->superview() : nullptr;
    auto check =
        findView(row, [](const ui::View& v) { return dynamic_cast<const ui::Button*>(&v) != nullptr; });
    if (!check) return std::fprintf(out_, "  no contact row showing %s\n", number.c_str()), false;
    driver_.tap(*check);
    runFor(0.2);
  }
  report("contacts-ticked");
  if (!step("contacts-picked", K::TapText, "完成", 0.5)) return false;
  if (topController() != sms) return std::fprintf(out_, "  not back on the SMS invitation\n"), false;

  if (!tapButton("立即邀请")) return false;
  const bool done =
      runUntil([&] { return std::dynamic_pointer_cast<InviteSuccessVC>(topController()) != nullptr; });
  report("invited");
  auto success = std::dynamic_pointer_cast<InviteSuccessVC>(topController());
  if (!done || !success) return std::fprintf(out_, "  no success screen\n"), false;
  std::vector<std::string> rows;
  if (success->scrollView()) labelTexts(*success->scrollView(), &rows);
  std::vector<std::string> expected = {kInvitedPhone};
  expected.insert(expected.end(), picked.begin(), picked.end());
  const auto invited = world_->backend().invitedPhones();
  std::string listed, received;
  for (const auto& r : rows) listed += (listed.empty() ? "" : " | ") + r;
  for (const auto& p : invited) received += (received.empty() ? "" : " ") + p;
  std::fprintf(out_, "  success screen: %s\n", listed.c_str());
  const bool listedAll =
      rows.size() == expected.size() &&
      std::all_of(expected.begin(), expected.end(), [&](const std::string& p) {
        return std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.ends_with(p); });
      });

  // "返回本活动" goes back to the screen the invitation started from.
  const bool back = tapButton("返回本活动") && runFor(0.5);
  report("back-to-activity");
  const bool returned = back && topController() == list;
  const bool good = listedAll && invited == expected && returned;
  std::fprintf(out_, "invite: the world reached %s; back on the %s: %s\n", received.c_str(),
               returned ? "task list" : topScreen().c_str(), good ? "ok" : "FAILED");
  return good;
}

bool Run::playQZoneShare() {
  std::vector<std::shared_ptr<QQBaseResp>> answers;
  auto token = collectAnswers(answers);
  // The world's share limit keeps the kit's web share off, so the share goes to the client.
  world_->qqOpen().setShareLimitAnswer(R"({"ret":0,"subcode":1})");
  // Without a client that takes it the task screen's row shows what the user sees: the app's toast,
  // or (an old client) nothing at all.
  if (const RowOutcome outcome = qzoneRowOutcome(); outcome.kind != RowOutcome::Shared) {
    auto list = openTaskList();
    return list && shareRow(*list, TaskTypeQQShare, "qzone-share", outcome);
  }
  const size_t previewsBefore = world_->mobileSite().requestsFor("/logo.png").size();
  std::string first, why;
  const bool sent = callKitEntry(kQZoneShareEntry, {}, &first, &why);
  runFor(1);
  report("qzone-share");
  if (!sent) {
    std::fprintf(out_, "  %s\n", why.c_str());
    return false;
  }
  runUntil([&] { return !answers.empty(); });
  auto client = qqclient::QQClient::installed();
  const bool took = client && client->shares().size() == 1 && client->shares()[0].accepted &&
                    client->shares()[0].qzone && client->shares()[0].previewBytes > 0;
  const bool fetched = world_->mobileSite().requestsFor("/logo.png").size() > previewsBefore;
  const std::string result = answers.empty() ? "no answer" : "\"" + answers[0]->result + "\"";
  const bool good = first == "7" && fetched && took && !answers.empty() && answers[0]->result == "0";
  std::fprintf(out_,
               "qzone share: first send answered %s, preview %s, client %s, the app's delegate got %s: %s\n",
               sendResultText(first).c_str(), fetched ? "fetched from the world" : "not fetched",
               took ? "took it with the preview" : "did not take it", result.c_str(), good ? "ok" : "FAILED");
  return good;
}

bool Run::playQZoneWebShare() {
  std::vector<std::shared_ptr<QQBaseResp>> answers;
  auto token = collectAnswers(answers);
  // The share limit's subcode 0 turns the kit's web share on; the kit asks when it is set up.
  world_->qqOpen().setShareLimitAnswer(R"({"ret":0,"subcode":0})");
  // Without the client the task screen stops at its toast before the kit is asked.
  if (const RowOutcome outcome = qzoneRowOutcome(); outcome.kind == RowOutcome::Refused) {
    auto list = openTaskList();
    return list && shareRow(*list, TaskTypeQQShare, "qzone-web-share", outcome);
  }
  std::string configured, why;
  if (!callKitEntry(kQQRegisterEntry, {}, &configured, &why))
    return std::fprintf(out_, "  %s\n", why.c_str()), false;
  const bool switched = runUntil([] { return ConfigManager::GetInstance()->getServerSDKWebQQShare() == 1; });
  if (!switched)
    return std::fprintf(out_, "qzone web share: the share limit did not turn the web share on: FAILED\n"),
           false;

  std::string sent;
  if (!callKitEntry(kQZoneShareEntry, {}, &sent, &why))
    return std::fprintf(out_, "  %s\n", why.c_str()), false;
  auto kit = QQWebViewKit::instance()->webViewKit();
  auto page = [&]() -> std::shared_ptr<ui::WebView> {
    auto controller = kit ? kit->webViewController() : nullptr;
    return controller ? controller->webview() : nullptr;
  };
  const bool shown = runUntil([&] {
    auto web = page();
    return web && !web->isLoading() && !web->document().linkWithText("分享").empty();
  });
  runFor(TCWebViewKit::kSlideDuration);
  report("qzone-web-page");
  const bool above = shown && kit->window() && !ui::Window::allWindows().empty() &&
                     ui::Window::allWindows().back() == kit->window();
  // The page hands its result to the app itself: the URLs the app's delegate is handed meanwhile.
  struct Handed : ui::ApplicationDelegate {
    explicit Handed(std::shared_ptr<ui::ApplicationDelegate> app) : app(std::move(app)) {}
    bool applicationOpenURL(ui::Application& a, const std::string& url, const std::string& source) override {
      urls.push_back(url);
      return app && app->applicationOpenURL(a, url, source);
    }
    std::shared_ptr<ui::ApplicationDelegate> app;
    std::vector<std::string> urls;
  };
  auto& application = ui::Application::sharedApplication();
  auto handed = std::make_shared<Handed>(application.delegate());
  application.setDelegate(handed);
  const bool tapped = shown && page()->tapLink("分享");
  runFor(TCWebViewKit::kSlideDuration + 0.2);
  application.setDelegate(handed->app);
  report("qzone-web-result");
  std::string result;
  const std::string scheme = "rezevaz" + QQApiDatastore::instance()->appId.value_or("") + "://";
  for (const auto& url : handed->urls)
    if (base::hasPrefix(url, scheme)) result = url;
  const bool closed = !kit->window();
  // The page hands its result with its wait's token (random: not printed); another app's success
  // afterwards finds no share waiting.
  const size_t tokenAt = result.rfind(std::string("&") + kQQPageAnswerTokenKey + "=");
  const bool carried = tokenAt != std::string::npos;
  if (carried) result.resize(tokenAt);
  const size_t heard = answers.size();
  device::InstalledApps::shared().openURL(
      result.substr(0, result.find("/?#")) +
          "/?#action=shareToQQ&result=complete&response=%7B%22ret%22%3A0%7D",
      "com.example.other");
  runFor(0.2);
  const bool once = heard == 1 && answers.size() == 1 && answers[0]->result == "0";
  const bool good = sent == "0" && above && tapped && closed && !result.empty() && carried && once;
  std::fprintf(out_,
               "qzone web share: the share answered %s, the world's page %s, its share link %s, result URL "
               "%s, %s, another app's success after it %s: %s\n",
               sent.c_str(), above ? "showed in the kit window over the app" : "did not show above the app",
               tapped && closed ? "closed the window" : "did not close the window",
               result.empty() ? "not opened" : tools::printable(result).c_str(),
               heard == 1 && answers[0]->result == "0" ? "which reached the delegate once"
                                                       : "which did not reach the delegate once",
               answers.size() == heard ? "reached no one" : "reached the delegate", good ? "ok" : "FAILED");
  return good;
}

bool Run::playQQLogin() {
  auto& host = QQHost::shared();
  host.reset();
  auto loggedIn = [&](size_t before) {
    return host.events().size() > before && host.events().back() == "rezevazDidLogin";
  };
  // The URLs the kit took since the last verdict, printed before the next one.
  size_t took = 0;
  auto printTaken = [&] {
    for (; took < host.urls().size(); ++took)
      std::fprintf(out_, "  kit took %s\n", tools::printable(host.urls()[took]).c_str());
  };
  Action login;
  login.kind = Action::Kind::Kit;
  login.text = kQQLoginEntry;
  login.args = {"get_user_info"};
  Action logout;
  logout.kind = Action::Kind::Kit;
  logout.text = kQQLogoutEntry;

  // Through the QQ client: one of the highest version, taking logins on the general pasteboard.
  auto client = qqclient::QQClient::installVersions(6, 0, qqclient::schemesFor(qqclient::Preset::Current));
  if (!step("qq-login-client", login)) return false;
  runUntil([&] { return !host.events().empty(); });
  auto oauth = host.oauth();
  const std::string clientGrant = qqclient::LoginAnswer().grant.at("openid");
  const bool byClient =
      loggedIn(0) && oauth && oauth->session().openId() == clientGrant && client->logins().size() == 1;
  printTaken();
  std::fprintf(out_, "qq login through the client: %s, open id %s: %s\n",
               host.events().empty() ? "no callback" : host.events().back().c_str(),
               oauth ? oauth->session().openId().value_or("none").c_str() : "none",
               byClient ? "ok" : "FAILED");

  // A client login the user leaves in the client (the client left a grant of another user, its reply
  // URL never came): back in the app, the login ends after the return's grace and the grant goes; the
  // reply URL opened later logs nobody in.
  qqclient::LoginAnswer other;
  other.grant["openid"] = "0THER0THER0THER0THER0THER0THER00";
  other.grant["access_token"] = "0THER-T0KEN-0THER-T0KEN-0THER-T0";
  client->setLoginAnswer(other);
  const std::string token = other.grant.at("access_token");
  auto grantLies = [&] {
    for (const auto& item : device::Pasteboard::general()->items())
      for (const auto& [type, value] : item)
        if (value.isData() && value.data().view().find(token) != std::string_view::npos) return true;
    return false;
  };
  client->holdAnswers();
  const size_t beforeLeft = host.events().size();
  if (!step("qq-login-left", login)) return false;
  const bool grantLeft = runUntil([&] { return client->logins().size() == 2 && grantLies(); });
  ui::Application::sharedApplication().becomeActive();
  runFor(kAnswerReturnGrace + 1);
  const bool ended =
      host.events().size() == beforeLeft + 1 && host.events().back() == "rezevazDidNotLogin YES";
  const bool swept = grantLeft && !grantLies();
  const bool replied = client->releaseAnswers() == 1;
  settle();
  printTaken();
  const bool nobody = host.events().size() == beforeLeft + 1 && oauth &&
                      oauth->session().openId() != other.grant.at("openid");
  std::fprintf(out_, "qq login left in the client: %s, grant %s after the return, late reply %s: %s\n",
               ended ? "ended once at the return" : "not ended", swept ? "gone" : "left",
               nobody ? "logged nobody in" : "logged the user in",
               ended && swept && replied && nobody ? "ok" : "FAILED");
  const bool byLeaving = ended && swept && replied && nobody;

  // Through the web page, the client removed: the kit's window shows the world's page; grant.
  qqclient::QQClient::uninstall();
  if (!step("qq-logout", logout)) return false;
  const size_t before = host.events().size();
  if (!step("qq-login-web", login)) return false;
  std::shared_ptr<ui::WebView> web;
  runUntil([&] {
    auto kit = oauth ? oauth->loginRoads()->loginViewKit() : nullptr;
    web = kit && kit->webViewController() ? kit->webViewController()->webview() : nullptr;
    return web && !web->isLoading() && !web->document().linkWithText(hotspot::kQQGrantLinkText).empty();
  });
  report("qq-login-page");
  const bool tapped = web && web->tapLink(hotspot::kQQGrantLinkText);
  runUntil([&] { return host.events().size() > before; });
  settle();
  report("qq-login-web-done");
  const std::string webGrant = hotspot::QQLogin::Grant().openId;
  const bool byWeb = tapped && loggedIn(before) && oauth->session().openId() == webGrant;
  printTaken();
  std::fprintf(out_, "qq login through the web page: %s, open id %s: %s\n",
               host.events().size() > before ? host.events().back().c_str() : "no callback",
               oauth ? oauth->session().openId().value_or("none").c_str() : "none", byWeb ? "ok" : "FAILED");
  host.reset();
  return byClient && byLeaving && byWeb;
}

bool Run::playQQOpenApi() {
  // A client that takes logins; the world's Open API host knows the user its grant names.
  auto client = qqclient::QQClient::installVersions(6, 0);
  const auto grant = qqclient::LoginAnswer().grant;
  auto& api = world_->qqOpenApi();
  api.addUser({grant.at("openid"), grant.at("access_token"), "", "", hotspot::kQQLoopbackNickname});
  auto& host = QQHost::shared();
  Action login;
  login.kind = Action::Kind::Kit;
  login.text = kQQLoginEntry;
  login.args = {"get_simple_userinfo,add_share"};
  if (!step("qq-login", login)) return false;
  runUntil([&] { return !host.events().empty(); });
  auto oauth = host.oauth();
  const bool loggedIn =
      !host.events().empty() && host.events()[0] == "rezevazDidLogin" && oauth && oauth->isSessionValid();
  std::fprintf(out_, "qq open api: login through the client: %s\n", loggedIn ? "ok" : "FAILED");
  // One kit action; the runner prints the reply it waited for.
  auto call = [&](const char* name, const char* entry, std::vector<std::string> args) -> std::string {
    const size_t before = host.openApiReplies().size();
    Action a;
    a.kind = Action::Kind::Kit;
    a.text = entry;
    a.args = std::move(args);
    if (!step(name, a)) return {};
    runUntil([&] { return host.openApiReplies().size() > before; });
    if (host.openApiReplies().size() <= before) return std::fprintf(out_, "  no reply\n"), std::string();
    const std::string reply = host.openApiReplies().back();
    std::fprintf(out_, "  reply: %s\n", tools::printable(reply).c_str());
    return reply;
  };
  const size_t sharesBefore = api.shares().size();
  const std::string info = loggedIn ? call("qq-userinfo", kQQOpenApiEntry, {kQQOpenApiUserInfo}) : "";
  const std::string share = loggedIn ? call("qq-add-share", kQQOpenApiEntry, {kQQOpenApiAddShare}) : "";
  const std::string upload =
      loggedIn ? call("qq-cloud-upload", kQQCloudUploadEntry, {"photo.png", "600000"}) : "";
  const std::string download = upload.empty() ? "" : call("qq-cloud-download", kQQCloudDownloadEntry, {});
  // The nickname the user's info brought (a re-authorisation clears it).
  const bool nick = loggedIn && oauth->session().userNick() == "小翎<测试>";
  // Three more calls of the host app, then more permissions by both roads, each through the client.
  bool more = loggedIn;
  for (const char* name : {kQQOpenApiVipInfo, kQQOpenApiListAlbum, kQQOpenApiCheckPageFans})
    more = more &&
           call((std::string("qq-") + name).c_str(), kQQOpenApiEntry, {name}).find("retCode 0, code 0") !=
               std::string::npos;
  const std::pair<const char*, const char*> roads[] = {{"qq-incr-auth", kQQIncrAuthEntry},
                                                       {"qq-reauth", kQQReauthEntry}};
  for (const auto& [name, entry] : roads) {
    const size_t before = host.events().size();
    Action a;
    a.kind = Action::Kind::Kit;
    a.text = entry;
    a.args = {"add_album"};
    more = more && step(name, a) && runUntil([&] { return host.events().size() > before; }) &&
           host.events().back() == "rezevazDidUpdate";
    std::fprintf(out_, "  callback: %s\n",
                 host.events().size() > before ? host.events().back().c_str() : "none");
  }
  const bool good = more && loggedIn && info.find("retCode 0, code 0") != std::string::npos && nick &&
                    share.find("retCode 0, code 0") != std::string::npos &&
                    api.shares().size() == sharesBefore + 1 &&
                    upload.find("retCode 0, code 0, file ") != std::string::npos &&
                    download.find("600000 bytes, the uploaded file") != std::string::npos &&
                    api.storageChunks().size() == 2;
  std::fprintf(out_,
               "qq open api: user info with the nickname, a share kept by the world, a photo uploaded in %zu "
               "chunks and downloaded again, three more calls and two more permission logins: %s\n",
               api.storageChunks().size(), good ? "ok" : "FAILED");
  host.reset();
  (void)client;
  return good;
}

bool Run::playQQHeadPicture() {
  using K = Action::Kind;
  // A client that takes logins; the world's Open API host knows the user its grant names.
  auto client = qqclient::QQClient::installVersions(6, 0);
  const auto grant = qqclient::LoginAnswer().grant;
  auto& api = world_->qqOpenApi();
  api.addUser({grant.at("openid"), grant.at("access_token"), "", "", hotspot::kQQLoopbackNickname});
  auto& host = QQHost::shared();
  auto stop = [&] {
    host.reset();
    return false;
  };
  Action login;
  login.kind = K::Kit;
  login.text = kQQLoginEntry;
  login.args = {"get_simple_userinfo"};
  if (!step("qq-head-login", login)) return false;
  runUntil([&] { return !host.events().empty(); });
  auto oauth = host.oauth();
  const bool loggedIn =
      !host.events().empty() && host.events()[0] == "rezevazDidLogin" && oauth && oauth->isSessionValid();
  std::fprintf(out_, "qq head picture: login through the client: %s\n", loggedIn ? "ok" : "FAILED");
  if (!loggedIn) return stop();

  // The kit's screen in its window, with the picture and the nickname it asked the world for.
  Action ask;
  ask.kind = K::Kit;
  ask.text = kQQHeadPictureEntry;
  std::shared_ptr<SetHeadImageViewController> screen;
  auto shown = [&] {
    auto kit = oauth->tcUiKit();
    auto window = kit ? kit->window() : nullptr;
    screen = window ? std::dynamic_pointer_cast<SetHeadImageViewController>(window->rootViewController())
                    : nullptr;
    return screen && screen->image() && screen->nick() && !screen->nick()->empty();
  };
  // The picture and the nickname come in two answers, in either order: the step's picture waits for
  // both.
  if (!step("qq-head-picture", ask, 0, shown)) return stop();
  runUntil(shown);
  report("qq-head-screen");
  if (!screen) {
    std::fprintf(out_, "  no head picture screen\n");
    return stop();
  }
  const double shownZoom = screen->scrollView()->zoomScale();
  Action zoom;
  zoom.kind = K::Zoom;
  zoom.factor = 2;
  if (!step("qq-head-zoomed", zoom, 0)) return stop();
  const double zoomed = screen->scrollView()->zoomScale();
  const size_t replies = host.openApiReplies().size();
  if (!step("qq-head-chosen", K::TapTitle, SetHeadImageViewController::kSelectTitle, 0)) return stop();
  if (!step("qq-head-toast", K::WaitToast, SetHeadImageViewController::kSuccessText, 0)) return stop();
  runUntil([&] { return host.openApiReplies().size() > replies; });
  const std::string reply = host.openApiReplies().size() > replies ? host.openApiReplies()[replies] : "";
  // The toast goes, the screen asks to close, and the kit closes its window.
  runUntil([&] { return !oauth->tcUiKit()->window(); });
  report("qq-head-closed");

  const auto face = api.userFace(grant.at("openid"));
  auto sent = face ? ui::Image::imageWithData(base::Data(*face)) : nullptr;
  bool closed = false;
  for (const auto& e : host.events()) closed = closed || e == "rezevazOAuthDoCloseViewController kit window";
  std::fprintf(out_, "  nickname on the screen: %s\n", tools::printable(screen->nick().value_or("")).c_str());
  std::fprintf(out_, "  zoom %.3f to %.3f, the world keeps a %s of %dx%d\n", shownZoom, zoomed,
               face && base::hasPrefix(*face, "\x89PNG") ? "PNG" : "JPEG", sent ? sent->pixelWidth() : 0,
               sent ? sent->pixelHeight() : 0);
  std::fprintf(out_, "  reply: %s\n", tools::printable(reply).c_str());
  const bool good = screen->nick() == "小翎<测试>" && zoomed > shownZoom && sent &&
                    sent->pixelWidth() == sent->pixelHeight() && sent->pixelWidth() < 640 &&
                    base::hasPrefix(reply, "setUserHeadpicResponse: retCode 0, code 0") && closed;
  std::fprintf(out_,
               "qq head picture: the screen zoomed, the cut-out kept by the world, the toast shown and the "
               "window closed: %s\n",
               good ? "ok" : "FAILED");
  host.reset();
  (void)client;
  return good;
}

bool Run::playFollow() {
  using K = Action::Kind;
  Action follow;
  follow.kind = K::TapTag;
  follow.tag = kAboutFollowTag;
  if (!step("user-tab", K::TapText, "个人") || !step("about", K::TapText, "关       于") ||
      !step("public-account", follow) || !step("copy-account", K::TapTitle, "复制公众号"))
    return false;
  auto client = wechatclient::WeChatClient::installed();
  if (!client) {
    // Without the client the app says so instead of opening it.
    const auto toasts = driver_.toasts();
    const bool told = std::find(toasts.begin(), toasts.end(), "您还没有安装微信客户端！") != toasts.end();
    std::fprintf(out_, "wechat client: not installed, the app %s: %s\n", told ? "said so" : "did not say so",
                 told ? "ok" : "FAILED");
    return told;
  }
  const bool opened = !client->received().empty() && client->received().back().kind == "launch" &&
                      client->received().back().pasted == hotspot::kPublicAccount;
  std::fprintf(out_, "wechat client: %s with the public account \"%s\" to paste: %s\n",
               opened ? "opened" : "not opened", hotspot::kPublicAccount, opened ? "ok" : "FAILED");
  return opened;
}

// What the phone's stand-in apps took in, one app a row in the order the report lists them: a heading
// and the lines under it, none for an app that is not installed. What the kits left for a QQ client is
// reported all the same when the road was meant for one.
void Run::reportClients() {
  struct Report {
    std::string heading;
    std::vector<std::string> lines;
  };
  const std::function<std::optional<Report>()> clients[] = {
      []() -> std::optional<Report> {
        auto client = wechatclient::WeChatClient::installed();
        if (!client) return std::nullopt;
        Report r{base::format("wechat client: %zu URLs received", client->received().size()), {}};
        for (const auto& url : client->received())
          r.lines.push_back(wechatclient::WeChatClient::describe(url));
        return r;
      },
      [this]() -> std::optional<Report> {
        auto client = qqclient::QQClient::installed();
        if (!client && !options_.qqClient && !options_.qqRegister) return std::nullopt;
        Report r{client ? base::format("qq client: %zu URLs received", client->received().size())
                        : std::string("qq client: not installed"),
                 client ? client->received() : std::vector<std::string>()};
        for (const auto& line : qqclient::QQClient::describe(qqclient::QQClient::read()))
          r.lines.push_back(client ? line : "left for it: " + line);
        return r;
      },
      []() -> std::optional<Report> {
        auto client = weiboclient::WeiboClient::installed();
        if (!client) return std::nullopt;
        Report r{base::format("weibo client: %zu URLs received", client->received().size()), {}};
        for (const auto& url : client->received()) r.lines.push_back(weiboclient::WeiboClient::describe(url));
        return r;
      },
      []() -> std::optional<Report> {
        auto browser = browser::DefaultBrowser::installed();
        if (!browser) return std::nullopt;
        return Report{base::format("browser: %zu pages opened", browser->opened().size()), browser->opened()};
      },
  };
  for (const auto& client : clients) {
    auto report = client();
    if (!report) continue;
    std::fprintf(out_, "%s\n", report->heading.c_str());
    for (const auto& line : report->lines) std::fprintf(out_, "  %s\n", tools::printable(line).c_str());
  }
}

std::shared_ptr<ui::ViewController> Run::topController() const {
  auto nav =
      delegate_ && delegate_->window()
          ? std::dynamic_pointer_cast<ui::NavigationController>(delegate_->window()->rootViewController())
          : nullptr;
  return nav ? nav->topViewController() : nullptr;
}

void Run::reportSpeed(const std::string& step) {
  if (!settle()) std::fprintf(out_, "  did not settle before the screenshot\n");
  std::fprintf(out_, "> %s\n", step.c_str());
  if (auto speed = std::dynamic_pointer_cast<NetworkSpeedVC>(topController())) {
    auto title = speed->operateButton()->currentTitle().value_or("");
    std::fprintf(out_, "  speed test: \"%s\" [%s]%s\n", speed->speedLabel()->text().c_str(), title.c_str(),
                 speed->reportButton()->isHidden() ? "" : " [我要报告]");
  } else if (auto report = std::dynamic_pointer_cast<SpeedReportVC>(topController())) {
    std::fprintf(out_, "  speed report: %.1f K/s, comment \"%s\"\n", static_cast<double>(report->speed()),
                 report->textView()->text().c_str());
  }
  for (auto& toast : driver_.toasts()) std::fprintf(out_, "  toast: %s\n", toast.c_str());
  takeShot(step);
}

bool Run::playSpeedTest() {
  const double paced = *options_.speedTestRate / 1024;
  auto within = [&](double measured) { return measured > paced * 0.9 && measured < paced * 1.1; };
  auto vc = screen();
  if (!vc || !tapTag(kConnectSpeedTag)) return false;
  bool ok = runFor(0.5);
  auto speed = std::dynamic_pointer_cast<NetworkSpeedVC>(topController());
  reportSpeed("speed-screen");
  if (!ok || !speed) return std::fprintf(out_, "  no speed-test screen\n"), false;
  if (!tapButton("开始测速")) return false;
  if (!speed->speedUtil() ||
      !keepPace(*clock_, driver_, world_->staticHost(), *speed->speedUtil(), 0.05, options_.stepDeadline))
    return std::fprintf(out_, "  the speed test did not end\n"), false;
  reportSpeed("speed-measured");
  const double measured = speed->speed();

  if (!speed->reportButton()->isHidden()) {
    if (!tapButton("我要报告") || !runFor(0.5)) return false;
    auto report = std::dynamic_pointer_cast<SpeedReportVC>(topController());
    if (!report) return std::fprintf(out_, "  no report screen\n"), false;
    driver_.type(*report->textView(), "网速太慢");
    reportSpeed("speed-report");
    if (!tapButton("提交报告") || !runFor(0.5)) return false;
    reportSpeed("speed-report-sent");
    auto reports = world_->backend().speedReports();
    const double sent = reports.empty() ? -1 : base::Value(reports.back().netspeed).doubleValue();
    auto label =
        std::dynamic_pointer_cast<ui::Label>(vc->safeSpeedView()->viewWithTag(kConnectSpeedLabelTag));
    const std::string drawer = label ? label->text() : "";
    const bool good = reports.size() == 1 && within(sent) && reports.back().content == "网速太慢" &&
                      topController() == delegate_->mainTabViewVc() &&
                      drawer == base::format("%0.1fK/s", static_cast<double>(measured));
    std::fprintf(out_, "speed report: %zu recorded, %.1f K/s, paced %.1f K/s, drawer shows %s: %s\n",
                 reports.size(), sent, paced, drawer.c_str(), good ? "ok" : "FAILED");
    return good;
  }

  speed->onClick(*speed->navBar(), 1);
  ok = runFor(0.5);
  report("speed-back");
  auto label = std::dynamic_pointer_cast<ui::Label>(vc->safeSpeedView()->viewWithTag(kConnectSpeedLabelTag));
  const std::string text = label ? label->text() : "";
  const bool good = ok && text == base::format("%0.1fK/s", static_cast<double>(measured)) && within(measured);
  std::fprintf(out_, "speed: drawer shows %s, paced %.1f K/s: %s\n", text.c_str(), paced,
               good ? "ok" : "FAILED");
  return good;
}

}  // namespace

bool launchApp(const std::function<void()>& openedBy) {
  auto& app = ui::Application::sharedApplication();
  if (!app.launch()) return false;
  if (openedBy) openedBy();
  app.becomeActive();
  return true;
}

bool settle(ui::TestDriver& driver, double realSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
  // A scroll view's animated move or deceleration (a banner's timer-driven slide) runs on timers of
  // its own, not as a view animation: it counts as motion too.
  std::function<bool(ui::View&)> animating = [&](ui::View& v) {
    if (v.hasAnimations()) return true;
    if (auto* scroll = dynamic_cast<ui::ScrollView*>(&v);
        scroll && (scroll->isAnimatingScroll() || scroll->isDecelerating()))
      return true;
    for (auto& sub : v.subviews())
      if (animating(*sub)) return true;
    return false;
  };
  // Runs the main queue until a pass finds nothing in it, the clock standing still: a reply's
  // callback that its request queued just before it left its own queue (so that nothing counts as
  // busy any more) is run before the picture. Returns whether anything ran.
  auto drain = [&] {
    auto loop = base::RunLoop::main();
    bool ran = false;
    for (int pass = 0; pass < 10000; ++pass) {
      if (loop->runMode(base::kDefaultRunLoopMode, base::now(), true) != base::RunLoopResult::HandledSource)
        break;
      ran = true;
    }
    driver.runPending();
    return ran;
  };
  // At most ten seconds of virtual frames: an animation that repeats for ever cannot hold the run.
  for (int frame = 0; frame < 600; ++frame) {
    driver.runPending();
    for (;;) {
      while (busy()) {
        // What is on its way arrives without the clock moving.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
        driver.runPending();
      }
      if (!drain() && !busy()) break;
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
    bool moving = false;
    for (auto& window : ui::Window::allWindows()) moving = moving || animating(*window);
    if (!moving) return true;
    // A frame ends early in the pass that sends something on its way, whose answer then comes with
    // the clock standing still.
    base::RunLoop::main()->runModeUntil(base::kDefaultRunLoopMode, busy, base::now() + 1.0 / 60);
  }
  driver.runPending();
  return true;
}

int expectedFinalState(hotspot::Scenario scenario) {
  switch (scenario) {
    case hotspot::Scenario::Gateway:
    case hotspot::Scenario::DeviceLimit:
      return NetworkStatusTqAuthOnline;
    case hotspot::Scenario::WeChat:
      return NetworkStatusWeChatOnline;
    case hotspot::Scenario::NoInternet:
      return NetworkStatusNoInternet;
    case hotspot::Scenario::NoGatewayParams:
      return NetworkStatusNoGateway;
  }
  return -1;
}

bool Run::webScreenShows(const std::string& title) {
  auto web = std::dynamic_pointer_cast<WebviewVC>(topController());
  const bool shows = web && web->webView() && web->webView()->document().title() == title && web->navBar() &&
                     findText(driver_, title);
  if (!shows) std::fprintf(out_, "  no web screen showing \"%s\"\n", title.c_str());
  return shows;
}

bool Run::reportHotspotHeaders() {
  std::string found;
  for (const auto& r : world_->backend().requests()) {
    if (r.role != hotspot::Role::Probe && r.role != hotspot::Role::Gateway) continue;
    for (const char* name : {"Authorization", "X-CLIENT-ID", "X-Proxy-Node"})
      if (r.request.header(name) && found.empty())
        found = base::format("%@ %@ carried %@", hotspot::roleName(r.role), r.request.path, name);
  }
  std::fprintf(out_, "probe site and gateway: %s\n",
               found.empty() ? "none of the app's identity headers: ok" : ("FAILED, " + found).c_str());
  return found.empty();
}

bool Run::playBrowse() {
  using K = Action::Kind;
  if (!step("navigation-tab", K::TapText, "导航") || !step("site-link", K::TapLink, "今日资讯") ||
      !webScreenShows("今日资讯") || !step("back", K::Back, "") || !step("user-tab", K::TapText, "个人") ||
      !step("about", K::TapText, "关       于") || !step("feedback", K::TapText, "意见反馈") ||
      !webScreenShows("意见反馈"))
    return false;
  auto requests = world_->mobileSite().requestsFor("/app/user/fadeback");
  const bool identified = !requests.empty() && requests.back().has("X-CLIENT-ID") &&
                          requests.back().has("Authorization") && requests.back().has("IPHONE-VERSION");
  std::fprintf(out_, "mobile site: %zu page requests; the feedback page %s the app's identity: %s\n",
               world_->mobileSite().requests().size(), identified ? "carried" : "lacked",
               identified ? "ok" : "FAILED");
  return identified;
}

namespace {

// The roads that the gateway scenario takes (once online, or for the account: register-cut): the
// scenario's name, the option that turns its road on, and the QQ client it needs installed.
struct RoadScenario {
  const char* name;
  bool ConnectJobOptions::*road;
  std::optional<qqclient::Preset> qqClient;
};

constexpr RoadScenario kRoadScenarios[] = {
    {kBrowseScenario, &ConnectJobOptions::browse, std::nullopt},
    {kWeiboShareScenario, &ConnectJobOptions::weiboShare, std::nullopt},
    {kQQRegisterScenario, &ConnectJobOptions::qqRegister, qqclient::Preset::Current},
    {kWeiboRegisterScenario, &ConnectJobOptions::weiboRegister, std::nullopt},
    {kWeiboStatsScenario, &ConnectJobOptions::weiboStats, std::nullopt},
    {kShareScenario, &ConnectJobOptions::share, qqclient::Preset::Current},
    {kShareRestartScenario, &ConnectJobOptions::shareRestart, qqclient::Preset::Current},
    {kShareRetryScenario, &ConnectJobOptions::shareRetry, qqclient::Preset::Current},
    {kRegisterCutScenario, &ConnectJobOptions::signUpCut, std::nullopt},
    {kInviteScenario, &ConnectJobOptions::invite, std::nullopt},
    {kQZoneShareScenario, &ConnectJobOptions::qzoneShare, qqclient::Preset::Current},
    {kQZoneWebShareScenario, &ConnectJobOptions::qzoneWebShare, qqclient::Preset::Current},
    {kQQLoginScenario, &ConnectJobOptions::qqLogin, std::nullopt},
    {kQQOpenApiScenario, &ConnectJobOptions::qqOpenApi, std::nullopt},
    {kWeiboWebAuthScenario, &ConnectJobOptions::weiboWebAuth, std::nullopt},
    {kWeiboSmsLoginScenario, &ConnectJobOptions::weiboSmsLogin, std::nullopt},
    {kQQHeadPictureScenario, &ConnectJobOptions::qqHeadPicture, std::nullopt},
    {kWeiboHostScenario, &ConnectJobOptions::weiboHost, std::nullopt},
    {kQQHostScenario, &ConnectJobOptions::qqHost, std::nullopt},
};

}  // namespace

std::optional<ConnectJobOptions> roadScenario(std::string_view name) {
  for (const auto& road : kRoadScenarios) {
    if (name != road.name) continue;
    ConnectJobOptions options;
    options.name = road.name;
    options.scenario = hotspot::Scenario::Gateway;
    options.*road.road = true;
    options.qqClient = road.qqClient;
    return options;
  }
  return std::nullopt;
}

std::vector<std::string> roadScenarioNames() {
  std::vector<std::string> names;
  for (const auto& road : kRoadScenarios) names.emplace_back(road.name);
  return names;
}

std::optional<ConnectJobOptions> speedScenario(std::string_view name) {
  auto rate = hotspot::speedScenarioRate(name);
  if (!rate) return std::nullopt;
  ConnectJobOptions options;
  options.name = std::string(name);
  options.scenario = hotspot::Scenario::Gateway;
  options.speedTestRate = *rate;
  return options;
}

namespace {

// Every step whose screenshot a run takes, whatever its road: a folder is checked against these names
// before any step, so a step takes no screenshot under a name missing here (the road's run fails).
constexpr std::string_view kShotSteps[] = {
    "about",
    "account",
    "account-typed",
    "add-number",
    "back",
    "back-to-activity",
    "background-foreground",
    "code",
    "code-asked",
    "code-screen",
    "code-sent",
    "code-cleared",
    "code-typed",
    "connect-tab",
    "contact-picker",
    "contacts",
    "contacts-picked",
    "contacts-ticked",
    "copy-account",
    "country-picked",
    "country-picker",
    "drawer",
    "feedback",
    "invite-screen",
    "invited",
    "launch",
    "log-in",
    "log-in-screen",
    "logged-in",
    "navigation-tab",
    "number-added",
    "password",
    "password-typed",
    "phone",
    "phone-screen",
    "phone-typed",
    "public-account",
    "qq-add-share",
    "qq-check_page_fans",
    "qq-cloud-download",
    "qq-cloud-upload",
    "qq-get_vip_info",
    "qq-head-chosen",
    "qq-head-closed",
    "qq-head-login",
    "qq-head-picture",
    "qq-head-screen",
    "qq-head-toast",
    "qq-head-zoomed",
    "qq-host-login",
    "qq-incr-auth",
    "qq-list_album",
    "qq-login",
    "qq-login-client",
    "qq-login-left",
    "qq-login-page",
    "qq-login-web",
    "qq-login-web-done",
    "qq-logout",
    "qq-online",
    "qq-reauth",
    "qq-register",
    "qq-share-friend",
    "qq-share-tribe",
    "qq-social-invite",
    "qq-userinfo",
    "qzone-request",
    "qzone-row",
    "qzone-row-lost",
    "qzone-row-sent",
    "qzone-share",
    "qzone-web-page",
    "qzone-web-result",
    "qzone-web-share",
    "refused",
    "register",
    "register-cut",
    "registered",
    "replace-device",
    "site-link",
    "sms-invite",
    "speed-back",
    "speed-measured",
    "speed-report",
    "speed-report-sent",
    "speed-screen",
    "submit",
    "submit-hud",
    "tap-connect",
    "task-list",
    "task-tile",
    "upload-period",
    "user-tab",
    "wechat-row",
    "wechat-row-lost",
    "wechat-row-sent",
    "wrong-code-typed",
    "weibo-auth-granted",
    "weibo-comments-done",
    "weibo-composer",
    "weibo-composer-sent",
    "weibo-event",
    "weibo-follow",
    "weibo-followed",
    "weibo-friendship",
    "weibo-hot-comments",
    "weibo-invited",
    "weibo-logged-in",
    "weibo-logout",
    "weibo-page-begin",
    "weibo-page-end",
    "weibo-quick-auth",
    "weibo-recommend",
    "weibo-row",
    "weibo-row-lost",
    "weibo-row-sent",
    "weibo-share",
    "weibo-share-sent",
    "weibo-sms-screen",
    "weibo-stats-upload",
    "weibo-user",
    "weibo-web-auth",
    "weibo-web-share",
};

}  // namespace

bool runWritesFile(const std::string& name) {
  if (name == kAppLogFileName) return true;
  if (!isRunFolderFile(name)) return false;
  const std::string_view step = std::string_view(name).substr(3, name.size() - 3 - 4);
  return std::find(std::begin(kShotSteps), std::end(kShotSteps), step) != std::end(kShotSteps);
}

bool isRunFolderFile(const std::string& name) {
  if (name == kAppLogFileName) return true;
  return name.size() > 7 && std::isdigit(static_cast<unsigned char>(name[0])) &&
         std::isdigit(static_cast<unsigned char>(name[1])) && name[2] == '-' && name.ends_with(".png");
}

std::optional<std::string> refusedOption(const ConnectJobOptions& options) {
  const char* name = options.qqLogin         ? kQQLoginScenario
                     : options.qqOpenApi     ? kQQOpenApiScenario
                     : options.qqHeadPicture ? kQQHeadPictureScenario
                     : options.qqHost        ? kQQHostScenario
                                             : nullptr;
  if (name && options.qqClient)
    return base::format(
        "--qq-client does not apply to the %@ scenario: its road installs (and removes) the QQ "
        "client it needs itself",
        name);
  name = options.weiboWebAuth ? kWeiboWebAuthScenario : options.weiboHost ? kWeiboHostScenario : nullptr;
  if (name && options.weiboClient == true)
    return base::format(
        "--weibo-client does not apply to the %@ scenario: its road is the Weibo kit's own "
        "pages, without the client",
        name);
  const bool qqRoad = !options.qqClient || *options.qqClient == qqclient::Preset::Current ||
                      (*options.qqClient == qqclient::Preset::Old && options.browser);
  if (options.shareRetry && ((options.qqClient && *options.qqClient != qqclient::Preset::Current) ||
                             options.weiboClient == false || options.wechatClient == false))
    return base::format(
        "--no-weibo-client, --no-wechat-client and --qq-client other than current do not apply to the %@ "
        "scenario: its road needs the three clients",
        kShareRetryScenario);
  if (options.shareRestart && (!qqRoad || options.weiboClient == false || options.wechatClient == false))
    return base::format(
        "--no-weibo-client, --no-wechat-client and --qq-client other than current (or old with --browser) do "
        "not apply to the %@ scenario: its road needs the three clients",
        kShareRestartScenario);
  return std::nullopt;
}

int runConnectJob(const ConnectJobOptions& options, std::FILE* out, std::FILE* err) {
  // Standard output and the verbose log on standard error keep their order in one file.
  if (options.verbose) std::setvbuf(out, nullptr, _IOLBF, 0);
  // Usage errors, as the command's others, go to standard error; no run folder is made for them.
  std::optional<std::string> refused = refusedOption(options);
  if (!refused && !options.mac.empty() && !hotspot::isMacAddress(options.mac))
    refused = base::format("--mac: \"%@\" is not a MAC address", tools::printable(options.mac));
  if (refused) {
    std::fprintf(err, "phone: %s\n", refused->c_str());
    std::fflush(err);
    return 2;
  }
  int code;
  std::string folder;
  {
    Run run(options, out, err);
    code = run.play();
    folder = run.folder().string();
  }  // the world stopped and the log back on standard error before the verdict
  const std::string name = options.name.empty() ? hotspot::scenarioName(options.scenario) : options.name;
  std::fprintf(out, "result: %s %s, run folder %s\n", name.c_str(),
               code == 0   ? "ok"
               : code == 1 ? "FAILED"
                           : "not run",
               tools::printable(folder).c_str());
  std::fflush(out);
  return code;
}

}  // namespace phone
