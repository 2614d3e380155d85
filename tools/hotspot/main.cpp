// hotspot: runs the loopback hotspot world until interrupted.
//
//   hotspot [--package DIR] [--settings FILE] [--max-devices N] [--scenario NAME] [--mac MAC]
//           [--folder DIR] [--help]
//
// DIR is the app package folder that receives the certificate (when not given, a run folder under
// the temporary folder, removed when the world stops; see tools/common/run_folder.h); FILE is the settings
// file to write (default DIR/Settings.plist). NAME is one of gateway (the default), wechat, device-limit,
// no-internet, no-gateway-params, speed and speed-slow (the gateway with the speed-test file paced at
// the fast rate or under 50 K/s); MAC is the phone's Wi-Fi MAC (default 02:00:00:00:00:01). The servers'
// URLs, the settings path and a demo account are printed; SMS codes appear in the log as they are made.
// DIR of --folder keeps the world's accounts ("accounts.sqlite"; default: the package folder), so
// that accounts registered on the phone outlive the run.

#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/log.h"
#include "tools/common/run_folder.h"
#include "tools/hotspot/options.h"
#include "tools/hotspot/world.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(hotspot::kHelp, stdout);
      return 0;
    }
  }
  std::string parseError;
  auto parsed = hotspot::parseOptions(std::vector<std::string>(argv + 1, argv + argc), &parseError);
  if (!parsed) {
    std::fprintf(stderr, "hotspot: %s\n", parseError.c_str());
    return 2;
  }
  hotspot::World::Options options = *parsed;
  // Without a package folder of the caller's, the run's own, removed when the world stops.
  std::unique_ptr<tools::RunFolder> run;
  if (options.packageFolder.empty()) {
    auto created = tools::RunFolder::create("hotspot");
    if (!created) {
      std::fprintf(stderr, "hotspot: %s\n", created.errorDescription().c_str());
      return 1;
    }
    run = created.releaseValue();
    options.packageFolder = (run->path() / "package").string();
  }

  // Block the stop signals before any server thread starts, so that only sigwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::string error;
  auto world = hotspot::World::start(options, &error);
  if (!world) {
    std::fprintf(stderr, "hotspot: %s\n", error.c_str());
    return 1;
  }

  std::printf("hotspot world on 127.0.0.1, scenario %s\n", hotspot::scenarioName(world->scenario()));
  for (auto role : {hotspot::Role::Accounts, hotspot::Role::Portal, hotspot::Role::Campaign,
                    hotspot::Role::Config, hotspot::Role::Gateway, hotspot::Role::Probe})
    std::printf(
        "  %-9s %s (port %d)%s\n", hotspot::roleName(role), world->origin(role).c_str(), world->port(role),
        role == hotspot::Role::Probe && world->scenario() == hotspot::Scenario::NoInternet ? " closed" : "");
  std::printf("  static    %s (%s at %.0f K/s)\n", world->staticOrigin().c_str(), hotspot::kTestFilePath,
              world->staticHost().rate() / 1024);
  std::printf("  device    MAC %s (give the phone the same Wi-Fi MAC)\n", world->deviceMac().c_str());
  std::printf("  package   %s\n", options.packageFolder.c_str());
  std::printf("  settings  %s   (run the app with LW_SETTINGS=%s LW_BUNDLE=<package>)\n",
              world->settingsPath().c_str(), world->settingsPath().c_str());
  std::printf("  accounts  %s\n", world->accountsPath().c_str());
  std::printf("  SMS inbox %s   (the phone reads it with --world %s)\n", world->smsLogPath().c_str(),
              std::filesystem::path(world->smsLogPath()).parent_path().c_str());
  std::printf("  demo account %s / %s\n", hotspot::kDemoPhone, hotspot::kDemoPassword);
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  std::printf("hotspot: stopping\n");
  world->stop();
  return 0;
}
