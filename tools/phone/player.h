#pragma once
// Playing the phone script's actions on the running app, and reading the screen the way the phone
// runner prints it. Used by the script mode of `phone` and by the main job's roads.
//
// Every action that needs something on screen (a view showing a text, a field being edited, a
// toast) fails with a message naming what was not there. Main thread only.

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/test_driver.h"
#include "tools/phone/script.h"

namespace phone {

inline constexpr double kTypingSecondsPerCharacter = 0.2;

struct Player {
  ui::TestDriver& driver;
  // The latest SMS code sent to a number; none when there is none (or no inbox is known).
  std::function<std::optional<std::string>(const std::string&)> smsCode;
  // Runs the main loop until `done` or `seconds` of virtual time have passed (and no request is
  // on its way); false when `done` never came. Default: the driver's clock in steps of 0.05 s.
  std::function<bool(const std::function<bool()>&, double)> runUntil;
  // The virtual time each typed character takes, as a person types: timers (a countdown) move on
  // while a text is typed.
  double secondsPerCharacter = kTypingSecondsPerCharacter;
  // Takes the lines an action prints about what it did ("answer: YES"), so a runner can print them
  // under the step they belong to; none: they go to standard output at once.
  std::function<void(const std::string&)> say = nullptr;
  // The clock of the world the phone talks to, when it is not the phone's own (a world on the real
  // clock, the phone on a virtual one); none: the same clock. An action that would take the phone's
  // clock further than maxLeadSeconds ahead of it fails before it moves the clock: every host of the
  // world would refuse the calls signed or stamped after it. So does any action while the phone's
  // clock is already further than that behind it (left behind by replies the world delayed).
  std::function<double()> worldNow = nullptr;
  double maxLeadSeconds = 0;
};

// Whether a request, a picture download, a web page or an address-book answer of the app is on its
// way.
bool busy();
// Runs the main loop until `done`: while a request of the app is on its way it takes what arrives
// without moving the clock (a virtual clock then stands still, so no timer overtakes a reply);
// otherwise it lets the clock run on, 0.05 s at a time. False when `realSeconds` of real time pass
// first.
bool runUntil(ui::TestDriver& driver, const std::function<bool()>& done, double realSeconds);
// `seconds` of virtual time, then until no request of the app is on its way; false at the deadline.
bool runFor(ui::TestDriver& driver, double seconds, double realSeconds);

// Plays the action; false with the reason in *error when it could not be done.
bool play(const Action& action, Player& player, std::string* error);

// The first view on screen (inside the window's bounds, visible) that shows the text: a label's
// text, a button's current title, a text field's text or its placeholder while empty.
std::shared_ptr<ui::View> findText(const ui::TestDriver& driver, const std::string& text);
// Whether a toast shows the text now.
bool toastShows(const ui::TestDriver& driver, const std::string& text);
// The class of the controller the user sees ("UserLoginVC", ...).
std::string topScreen();
// "  screen: ...", "  labels: ...", toasts and alerts.
void printScreen(const ui::TestDriver& driver, std::FILE* out);

}  // namespace phone
