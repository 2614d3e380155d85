// The headless phone: sets up a device environment and a sandbox, starts the app with its
// application delegate, runs the main run loop and plays the user, printing what the screen shows
// after each step.
//
//   phone [--scenario NAME] [--out DIR] [--mac MAC]
//   phone --script FILE|- [--sandbox DIR] [--settings FILE] [--real-clock]
//
// Without --script it runs the main job (connect_job.h): the loopback hotspot world with the
// scenario NAME (gateway, the default; wechat, device-limit, no-internet, no-gateway-params; speed
// and speed-slow go on from the gateway road to the speed test), the app walking the connection
// road, a screenshot per step into DIR (default out/run-<time>); the exit status is 0 when the road
// ends in the scenario's expected state. With --script it plays
// the script against the settings given. The clock is virtual unless --real-clock is given: waits
// take no real time, while sockets still deliver real bytes.
#include <cxxabi.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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
#include "platform/device/environment.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/test_driver.h"
#include "src/app/shell/AppDelegate.h"
#include "tools/hotspot/gateway.h"
#include "tools/phone/connect_job.h"
#include "tools/phone/script.h"

// fontconfig and pango keep their caches for the life of the process; a sanitized build must not
// count them as leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libglib-2.0.so\nleak:libharfbuzz.so\n";
}

namespace {

struct Options {
  std::optional<std::string> script, sandbox, settings, scenario, out, mac;
  bool realClock = false;
};

std::string demangled(const std::type_info& t) {
  int status = 0;
  char* name = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : t.name();
  free(name);
  return out;
}

// The controller the user sees: the top of the root navigation stack (or what it presents).
std::string topScreen() {
  auto window = ui::Window::keyWindow();
  if (!window || !window->rootViewController()) return "(none)";
  auto root = window->rootViewController();
  std::shared_ptr<ui::ViewController> top = root;
  if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root))
    top = nav->visibleViewController();
  while (top && top->presentedViewController()) top = top->presentedViewController();
  return top ? demangled(typeid(*top)) : "(none)";
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : " | ") + s;
  return out;
}

void printScreen(const ui::TestDriver& driver) {
  std::printf("  screen: %s\n", topScreen().c_str());
  std::printf("  labels: %s\n", joined(driver.labels()).c_str());
  auto toasts = driver.toasts();
  if (!toasts.empty()) std::printf("  toast: %s\n", joined(toasts).c_str());
  for (auto& alert : driver.alerts()) {
    std::vector<std::string> buttons;
    for (int i = 0; i < alert->numberOfButtons(); ++i) buttons.push_back(alert->buttonTitleAtIndex(i));
    std::printf("  alert: %s / %s [%s]\n", alert->title().c_str(), alert->message().c_str(),
                joined(buttons).c_str());
  }
}

std::shared_ptr<ui::ScrollView> firstScrollView(ui::View& root) {
  if (auto* sv = dynamic_cast<ui::ScrollView*>(&root); sv && ui::TestDriver::isVisible(root))
    return std::static_pointer_cast<ui::ScrollView>(root.shared_from_this());
  for (auto& sub : root.subviews())
    if (auto found = firstScrollView(*sub)) return found;
  return nullptr;
}

// Plays one action; false (with a message printed) when it could not be done.
bool play(const phone::Action& a, ui::TestDriver& driver) {
  using Kind = phone::Action::Kind;
  auto window = driver.window();
  switch (a.kind) {
    case Kind::TapTag:
      if (!driver.tapTag(a.tag)) return std::printf("  no visible view with tag %d\n", a.tag), false;
      break;
    case Kind::TapTitle:
      if (!driver.tapButton(a.text))
        return std::printf("  no visible button \"%s\"\n", a.text.c_str()), false;
      break;
    case Kind::Type:
    case Kind::TypeTag: {
      std::shared_ptr<ui::View> target =
          a.kind == Kind::Type ? ui::View::firstResponder() : (window ? driver.find(a.tag) : nullptr);
      auto field = std::dynamic_pointer_cast<ui::TextField>(target);
      if (!field) return std::printf("  no text field to type into\n"), false;
      driver.type(*field, a.text);
      break;
    }
    case Kind::Swipe: {
      auto sv = window ? firstScrollView(*window) : nullptr;
      if (!sv) return std::printf("  no visible scroll view\n"), false;
      const ui::Rect b = sv->bounds();
      ui::Point t{a.text == "left"    ? -b.width()
                  : a.text == "right" ? b.width()
                                      : 0,
                  a.text == "up"     ? -b.height()
                  : a.text == "down" ? b.height()
                                     : 0};
      driver.drag(*sv, t);
      break;
    }
    case Kind::Wait:
      driver.advance(a.seconds);
      break;
    case Kind::Active:
      ui::Application::sharedApplication().becomeActive();
      break;
    case Kind::Open:
      std::printf("  handled: %s\n",
                  ui::Application::sharedApplication().handleOpenURL(a.text, "") ? "yes" : "no");
      break;
    case Kind::Screenshot:
      if (!driver.screenshot(a.text)) return std::printf("  could not write %s\n", a.text.c_str()), false;
      break;
    case Kind::Dump:
      std::fputs(driver.dump().c_str(), stdout);
      break;
  }
  driver.runPending();
  return true;
}

bool parseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::optional<std::string>* slot) {
      if (i + 1 >= argc) return false;
      *slot = argv[++i];
      return true;
    };
    if (arg == "--script"       ? !value(&o->script)
        : arg == "--sandbox"    ? !value(&o->sandbox)
        : arg == "--settings"   ? !value(&o->settings)
        : arg == "--scenario"   ? !value(&o->scenario)
        : arg == "--out"        ? !value(&o->out)
        : arg == "--mac"        ? !value(&o->mac)
        : arg == "--real-clock" ? (o->realClock = true, false)
                                : true)
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: phone [--scenario NAME] [--out DIR] [--mac MAC]\n"
                 "       phone --script FILE|- [--sandbox DIR] [--settings FILE] [--real-clock]\n");
    return 2;
  }

  if (!options.script) {
    phone::ConnectJobOptions job;
    if (auto speed = options.scenario ? phone::speedScenario(*options.scenario) : std::nullopt) {
      job = *speed;
    } else if (options.scenario) {
      auto scenario = hotspot::scenarioFromName(*options.scenario);
      if (!scenario) {
        std::fprintf(stderr,
                     "phone: unknown scenario %s (gateway, wechat, device-limit, no-internet, "
                     "no-gateway-params, speed, speed-slow)\n",
                     options.scenario->c_str());
        return 2;
      }
      job.scenario = *scenario;
    }
    if (options.out) job.outputFolder = *options.out;
    if (options.mac) job.mac = *options.mac;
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
    std::ifstream in(*options.script, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "phone: cannot read %s\n", options.script->c_str());
      return 2;
    }
    parsed = phone::parseScript(in, &actions, &error);
  }
  if (!parsed) {
    std::fprintf(stderr, "phone: %s\n", error.c_str());
    return 2;
  }

  // The sandbox: the one given, the environment's, or a fresh private folder.
  if (options.sandbox) {
    base::sandbox::setRoot(*options.sandbox);
  } else if (!getenv("LW_SANDBOX")) {
    std::string dir = (std::filesystem::temp_directory_path() / "lw-phone-XXXXXX").string();
    if (!mkdtemp(dir.data())) {
      std::fprintf(stderr, "phone: cannot make a sandbox folder\n");
      return 1;
    }
    base::sandbox::setRoot(dir);
  }
  std::printf("sandbox: %s\n", base::sandbox::homePath().c_str());
  if (auto loaded = options.settings ? base::Settings::loadShared(*options.settings) : base::ErrorOr<void>();
      !loaded) {
    std::fprintf(stderr, "phone: settings %s: %s\n", options.settings->c_str(),
                 loaded.errorDescription().c_str());
    return 2;
  }

  base::RunLoop::setMainThread();
  std::unique_ptr<base::VirtualClock> clock;
  if (!options.realClock) clock = std::make_unique<base::VirtualClock>();
  device::Environment::shared().reset();

  auto& app = ui::Application::sharedApplication();
  app.setDelegate(AppDelegate::create());
  app.registerURLSchemes(AppDelegate::urlSchemes());
  ui::TestDriver driver;
  app.launch();
  app.becomeActive();
  driver.runPending();
  std::printf("> launch\n");
  printScreen(driver);

  int failures = 0;
  for (const auto& a : actions) {
    std::printf("> %s\n", a.source.c_str());
    if (!play(a, driver)) ++failures;
    printScreen(driver);
  }
  std::fflush(stdout);
  app.terminate();
  return failures ? 1 : 0;
}
