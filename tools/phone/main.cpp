// The headless phone: sets up a device environment and a sandbox, starts the app with its
// application delegate, runs the main run loop and plays the user, printing what the screen shows
// after each step.
//
//   phone [--scenario NAME] [--out DIR] [--mac MAC] [--wechat-client|--no-wechat-client]
//         [--qq-client PRESET] [--weibo-client|--no-weibo-client] [--browser] [--verbose]
//   phone --script FILE|- [--sandbox DIR] [--device DIR] [--settings FILE] [--world DIR] [--real-clock]
//         [--wechat-client] [--qq-client PRESET] [--weibo-client] [--browser]
//   phone --help
//
// Without --script it runs the main job (connect_job.h): the loopback hotspot world with the
// scenario NAME (gateway, the default; wechat, device-limit, no-internet, no-gateway-params), the
// user logging in through the log-in screen and the app walking the connection road, a screenshot
// per step and the app's log (app.log; also on standard error with --verbose) into the run folder DIR
// (default out/run-<time>), its own files of an earlier run removed first; standard output shows
// the steps and ends with one result line. The exit status is 0 when the road ends in the
// scenario's expected state. NAME register walks a new number through registration instead of the
// log-in, on the gateway scenario; speed and speed-slow go on from the gateway road to the speed
// test; browse goes on from it through the mobile site's pages. With --script it plays
// the script against the settings given; DIR is a running hotspot world's folder, whose SMS inbox
// the script's "code" action reads. The clock is virtual unless --real-clock is given: waits
// take no real time, while sockets still deliver real bytes. A world (and the back end a settings
// file names) keeps the real clock, so with --world or --settings an action that would take the
// virtual clock further ahead than the world's hosts accept fails, as does any action while the
// virtual clock is further than that behind (replies the world delayed hold it still).
//
// --wechat-client installs the WeChat client app on the phone (tools/wechat_client) and prints what
// it received at the end; --no-wechat-client leaves it out of the wechat scenario too. The phone's
// --qq-client PRESET installs the QQ client app (tools/qq_client) with the schemes of PRESET (none,
// old, current) and prints at the end what apps left for it. --weibo-client and --no-weibo-client
// do for the Weibo client app (tools/weibo_client) and the weibo-share scenario what the WeChat
// options do for theirs. --browser installs the default browser (tools/browser), which answers the
// http and https URLs the app opens and is printed at the end with what it opened. The phone's
// persistent pasteboards are kept in the device folder: --device DIR, else "Device" in the sandbox,
// so that a later run over the same sandbox finds them.
#include <cxxabi.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "platform/base/sandbox.h"
#include "platform/base/settings.h"
#include "platform/base/user_defaults.h"
#include "platform/device/environment.h"
#include "platform/device/pasteboard.h"
#include "platform/security/keychain_store.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/test_driver.h"
#include "src/app/base/AppSettings.h"
#include "src/app/request/BackendSettings.h"
#include "src/shell/AppDelegate.h"
#include "tools/browser/default_browser.h"
#include "tools/common/printable.h"
#include "tools/common/run_folder.h"
#include "tools/hotspot/gateway.h"
#include "tools/hotspot/world.h"
#include "tools/phone/address_book_seed.h"
#include "tools/phone/connect_job.h"
#include "tools/phone/help.h"
#include "tools/phone/player.h"
#include "tools/phone/script.h"
#include "tools/qq_client/qq_client.h"
#include "tools/wechat_client/wechat_client.h"
#include "tools/weibo_client/weibo_client.h"

// fontconfig and pango keep their caches for the life of the process; a sanitized build must not
// count them as leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libglib-2.0.so\nleak:libharfbuzz.so\n";
}
// The table of suppressions used is no news on a run that leaked nothing else.
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}

namespace {

// The folder of a given sandbox that holds its keychain.
constexpr const char* kSandboxKeychainFolder = "Keychain";

struct Options {
  std::optional<std::string> script, sandbox, device, settings, scenario, out, mac, world;
  bool realClock = false, verbose = false, help = false;
  std::optional<bool> wechatClient;
  std::optional<std::string> qqClient;
  std::optional<bool> weiboClient;
  bool browser = false;
};

// Where an option applies: with a scenario (the main job), with --script, or with both.
enum class Applies { Scenario, Script, Both };

// Reads the options; false with the reason in *error (the option named) when one is unknown, lacks
// its value, has an empty one, or does not apply to the mode the others chose.
bool parseOptions(int argc, char** argv, Options* o, std::string* error) {
  struct Valued {
    const char* name;
    std::optional<std::string> Options::*slot;
    Applies applies;
  };
  const Valued valued[] = {
      {"--script", &Options::script, Applies::Script},
      {"--sandbox", &Options::sandbox, Applies::Script},
      {"--device", &Options::device, Applies::Script},
      {"--settings", &Options::settings, Applies::Script},
      {"--world", &Options::world, Applies::Script},
      {"--scenario", &Options::scenario, Applies::Scenario},
      {"--out", &Options::out, Applies::Scenario},
      {"--mac", &Options::mac, Applies::Scenario},
      {"--qq-client", &Options::qqClient, Applies::Both},
  };
  struct Flag {
    const char* name;
    std::function<void()> set;
    Applies applies;
  };
  const Flag flags[] = {
      {"--real-clock", [o] { o->realClock = true; }, Applies::Script},
      {"--verbose", [o] { o->verbose = true; }, Applies::Both},
      {"--help", [o] { o->help = true; }, Applies::Both},
      {"--wechat-client", [o] { o->wechatClient = true; }, Applies::Both},
      {"--no-wechat-client", [o] { o->wechatClient = false; }, Applies::Both},
      {"--weibo-client", [o] { o->weiboClient = true; }, Applies::Both},
      {"--no-weibo-client", [o] { o->weiboClient = false; }, Applies::Both},
      {"--browser", [o] { o->browser = true; }, Applies::Both},
  };
  std::vector<std::pair<std::string, Applies>> given;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (auto v = std::find_if(std::begin(valued), std::end(valued),
                              [&](const Valued& v) { return arg == v.name; });
        v != std::end(valued)) {
      if (i + 1 >= argc) return *error = arg + " needs a value", false;
      if (!*argv[i + 1]) return *error = arg + " needs a value, not an empty one", false;
      o->*(v->slot) = argv[++i];
      given.emplace_back(arg, v->applies);
    } else if (auto f = std::find_if(std::begin(flags), std::end(flags),
                                     [&](const Flag& f) { return arg == f.name; });
               f != std::end(flags)) {
      f->set();
      given.emplace_back(arg, f->applies);
    } else {
      return *error = "unknown option \"" + tools::printable(arg) + "\"", false;
    }
  }
  if (o->help) return true;
  for (const auto& [name, applies] : given) {
    if (applies == Applies::Script && !o->script)
      return *error = name + " applies only to a script (--script FILE), not to a scenario", false;
    if (applies == Applies::Scenario && o->script)
      return *error = name + " applies only to a scenario, not to a script (--script)", false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (std::string error; !parseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "phone: %s\n%.*s(phone --help tells more)\n", error.c_str(),
                 static_cast<int>(std::strstr(kHelp, "Runs the app") - kHelp), kHelp);
    return 2;
  }
  if (options.help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  std::optional<qqclient::Preset> qqPreset;
  if (options.qqClient) {
    qqPreset = qqclient::presetNamed(*options.qqClient);
    if (!qqPreset) {
      std::fprintf(stderr, "phone: unknown QQ client %s (none, old, current)\n",
                   tools::printable(*options.qqClient).c_str());
      return 2;
    }
  }

  if (!options.script) {
    phone::ConnectJobOptions job;
    if (auto speed = options.scenario ? phone::speedScenario(*options.scenario) : std::nullopt) {
      job = *speed;
    } else if (auto road = options.scenario ? phone::roadScenario(*options.scenario) : std::nullopt) {
      job = *road;
    } else if (options.scenario && *options.scenario == phone::kRegisterScenario) {
      job.name = phone::kRegisterScenario;
      job.road = phone::Road::Register;
    } else if (options.scenario) {
      auto scenario = hotspot::scenarioFromName(*options.scenario);
      if (!scenario) {
        std::string known =
            "gateway, wechat, device-limit, no-internet, no-gateway-params, register, speed, speed-slow";
        for (const auto& name : phone::roadScenarioNames()) known += ", " + name;
        std::fprintf(stderr, "phone: unknown scenario %s (%s)\n", tools::printable(*options.scenario).c_str(),
                     known.c_str());
        return 2;
      }
      job.scenario = *scenario;
    }
    if (options.out) job.outputFolder = *options.out;
    if (options.mac) job.mac = *options.mac;
    job.wechatClient = options.wechatClient;
    if (qqPreset) job.qqClient = qqPreset;
    job.weiboClient = options.weiboClient;
    job.browser = options.browser;
    job.verbose = options.verbose;
    base::RunLoop::setMainThread();
    return phone::runConnectJob(job);
  }

  // The script first: a bad one stops the run before the app starts.
  std::vector<phone::Action> actions;
  std::string error;
  bool parsed;
  if (*options.script == "-") {
    parsed = phone::parseScript(std::cin, &actions, &error);
  } else {
    std::error_code ec;
    if (std::filesystem::is_directory(*options.script, ec)) {
      std::fprintf(stderr, "phone: %s is a folder, not a script\n",
                   tools::printable(*options.script).c_str());
      return 2;
    }
    std::ifstream in(*options.script, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "phone: cannot read %s\n", tools::printable(*options.script).c_str());
      return 2;
    }
    parsed = phone::parseScript(in, &actions, &error);
    if (parsed && in.bad()) {
      std::fprintf(stderr, "phone: cannot read %s\n", tools::printable(*options.script).c_str());
      return 2;
    }
  }
  if (!parsed) {
    std::fprintf(stderr, "phone: %s\n", error.c_str());
    return 2;
  }

  // The sandbox: the one given, the environment's, or the run's own folder (with the keychain, unless
  // the environment names one), removed at exit. A sandbox is the phone: its keychain lives in it too.
  std::unique_ptr<tools::RunFolder> run;
  const bool sandboxGiven = options.sandbox || getenv("LW_SANDBOX");
  if (options.sandbox) {
    base::sandbox::setRoot(*options.sandbox);
  } else if (!sandboxGiven) {
    auto created = tools::RunFolder::create("phone");
    if (!created) {
      std::fprintf(stderr, "phone: %s\n", created.errorDescription().c_str());
      return 1;
    }
    run = created.releaseValue();
    base::sandbox::setRoot((run->path() / "sandbox").string());
    if (!getenv("LW_KEYCHAIN")) security::KeychainStore::setSharedFolderForTesting(run->path() / "keychain");
  }
  // A sandbox that cannot hold anything stops the run here, before the app or any step starts.
  if (auto usable = base::sandbox::checkUsable(); !usable) {
    std::fprintf(stderr, "phone: %s\n", tools::printable(usable.errorDescription()).c_str());
    return 2;
  }
  // A given sandbox's keychain is its "Keychain" folder, beside the app's data (Documents, Library, tmp)
  // and outside it, as the phone keeps it outside the app: it outlives a reinstall, and two sandboxes
  // never share a log-in.
  if (sandboxGiven && !getenv("LW_KEYCHAIN"))
    security::KeychainStore::setSharedFolderForTesting(std::filesystem::path(base::sandbox::homePath()) /
                                                       kSandboxKeychainFolder);
  std::printf("sandbox: %s\n", tools::printable(base::sandbox::homePath()).c_str());
  if (auto loaded = options.settings ? base::Settings::loadShared(*options.settings) : base::ErrorOr<void>();
      !loaded) {
    std::fprintf(stderr, "phone: settings %s: %s\n", tools::printable(*options.settings).c_str(),
                 tools::printable(loaded.errorDescription()).c_str());
    return 2;
  }
  // The back end and the service's pages receive the account's identity: plain http is refused.
  if (auto insecure = BackendSettings::checkTransport(AppSettings::serviceOrigins())) {
    std::fprintf(stderr, "phone: settings: %s\n", tools::printable(*insecure).c_str());
    return 2;
  }

  base::RunLoop::setMainThread();
  std::unique_ptr<base::VirtualClock> clock;
  // The back end checks log-in times against the wall clock, so the virtual day starts now.
  if (!options.realClock)
    clock = std::make_unique<base::VirtualClock>(static_cast<double>(std::time(nullptr)));
  device::Pasteboard::setStorageFolder(options.device ? *options.device
                                                      : base::sandbox::homePath() + "/Device");
  device::Environment::shared().reset();
  std::shared_ptr<wechatclient::WeChatClient> wechat;
  if (options.wechatClient.value_or(false)) wechat = wechatclient::WeChatClient::install();
  if (qqPreset) qqclient::QQClient::install(*qqPreset);
  std::shared_ptr<weiboclient::WeiboClient> weibo;
  if (options.weiboClient.value_or(false)) weibo = weiboclient::WeiboClient::install();
  std::shared_ptr<browser::DefaultBrowser> webBrowser;
  if (options.browser) webBrowser = browser::DefaultBrowser::install();

  phone::seedAddressBook();
  auto& app = ui::Application::sharedApplication();
  app.setDelegate(AppDelegate::create());
  app.registerURLSchemes(AppDelegate::urlSchemes());
  ui::TestDriver driver;
  phone::launchApp();
  driver.runPending();
  std::printf("> launch\n");
  phone::printScreen(driver, stdout);

  phone::Player player{driver, {}, [&driver](const std::function<bool()>& done, double seconds) {
                         const double until = base::now() + seconds;
                         return phone::runUntil(
                                    driver, [&] { return done() || base::now() >= until; }, 60) &&
                                done();
                       }};
  // A world (and any back end a settings file names) keeps the real clock: a script's waits may not
  // take the phone's virtual clock out of what its hosts accept.
  if (clock && (options.world || options.settings)) {
    player.worldNow = [] { return static_cast<double>(std::time(nullptr)); };
    player.maxLeadSeconds = hotspot::kAcceptedClockSkewSeconds;
  }
  if (options.world) {
    const std::string inbox = (std::filesystem::path(*options.world) / hotspot::kSmsLogFileName).string();
    player.smsCode = [inbox](const std::string& mobile) { return hotspot::latestSmsCode(inbox, mobile); };
  }
  int failures = 0;
  for (const auto& a : actions) {
    std::printf("> %s\n", a.source.c_str());
    std::string why;
    if (!phone::play(a, player, &why)) {
      std::printf("  %s\n", tools::printable(why).c_str());
      ++failures;
    }
    phone::printScreen(driver, stdout);
  }
  if (wechat) {
    std::printf("wechat client: %zu URLs received\n", wechat->received().size());
    for (const auto& r : wechat->received())
      std::printf("  %s\n", tools::printable(wechatclient::WeChatClient::describe(r)).c_str());
  }
  if (auto qq = qqclient::QQClient::installed()) {
    std::printf("qq client: %zu URLs received\n", qq->received().size());
    for (const auto& url : qq->received()) std::printf("  %s\n", tools::printable(url).c_str());
    for (const auto& line : qqclient::QQClient::describe(qqclient::QQClient::read()))
      std::printf("  %s\n", tools::printable(line).c_str());
  }
  if (weibo) {
    std::printf("weibo client: %zu URLs received\n", weibo->received().size());
    for (const auto& r : weibo->received())
      std::printf("  %s\n", tools::printable(weiboclient::WeiboClient::describe(r)).c_str());
  }
  if (webBrowser) {
    std::printf("browser: %zu pages opened\n", webBrowser->opened().size());
    for (const auto& url : webBrowser->opened()) std::printf("  %s\n", tools::printable(url).c_str());
  }
  std::fflush(stdout);
  app.terminate();
  // Written out now, while the sandbox is still there.
  base::UserDefaults::resetStandardUserDefaults();
  return failures ? 1 : 0;
}
