// hotspot: runs the loopback hotspot world until interrupted.
//
//   hotspot [--package DIR] [--settings FILE] [--max-devices N] [--scenario NAME] [--mac MAC]
//
// DIR is the app package folder that receives the certificate (a fresh temporary folder when not
// given); FILE is the settings file to write (default DIR/Settings.plist). NAME is one of gateway
// (the default), wechat, device-limit, no-internet, no-gateway-params; MAC is the phone's Wi-Fi MAC
// (default 02:00:00:00:00:01). The servers' URLs, the settings path and a demo account are
// printed; SMS codes appear in the log as they are made.

#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/base/log.h"
#include "tools/hotspot/world.h"

int main(int argc, char** argv) {
  hotspot::World::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--package") {
      options.packageFolder = next();
    } else if (arg == "--settings") {
      options.settingsPath = next();
    } else if (arg == "--max-devices") {
      options.maxDeviceCount = std::atoi(next().c_str());
    } else if (arg == "--scenario") {
      std::string name = next();
      auto scenario = hotspot::scenarioFromName(name);
      if (!scenario) {
        std::fprintf(stderr,
                     "unknown scenario %s (gateway, wechat, device-limit, no-internet, no-gateway-params)\n",
                     name.c_str());
        return 2;
      }
      options.scenario = *scenario;
    } else if (arg == "--mac") {
      options.deviceMac = next();
    } else {
      std::fprintf(stderr,
                   "usage: hotspot [--package DIR] [--settings FILE] [--max-devices N] [--scenario NAME] "
                   "[--mac MAC]\n");
      return 2;
    }
  }
  if (options.packageFolder.empty()) {
    std::string folder = (std::filesystem::temp_directory_path() / "lw-hotspot-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    options.packageFolder = folder;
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
  const char* demoPhone = "13800138000";
  const char* demoPassword = "123456";
  world->backend().addAccount(demoPhone, demoPassword, "演示用户");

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
  std::printf("  demo account %s / %s\n", demoPhone, demoPassword);
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  std::printf("hotspot: stopping\n");
  world->stop();
  return 0;
}
