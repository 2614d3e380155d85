/*
 * Plays the user against the app's UI: it walks the view tree to find views by shown text, by kind
 * or through the driver by tag, and performs one parsed Action at a time through a Player. busy()
 * collects the work still in flight (the HTTP queue, web cache downloads, web view loads and
 * address book answers), and runUntil and runFor hand it to the driver beside their own condition.
 * play first checks, when a world clock is set, that the action keeps the virtual clock within
 * maxLeadSeconds of it. It then acts and runs the driver's pending work. printScreen describes the
 * front-most controller, labels, toasts and alerts after each step, and every entry point expects
 * the main thread.
 */
#include "tools/phone/player.h"

#include <cxxabi.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <typeinfo>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/device/address_book.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/ZqUtils/ZQImage.h"
#include "tools/phone/connect_job.h"
#include "tools/phone/kit_entries.h"

namespace phone {
namespace {

// Falls back to the mangled name when demangling fails; free releases the buffer __cxa_demangle
// allocated and does nothing when it returned null.
std::string demangled(const std::type_info& t) {
  int status = 0;
  char* name = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : t.name();
  free(name);
  return out;
}

// Puts " | " between items; an empty list gives "", and an empty first item leaves the second
// without a separator, because out is still empty then.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : " | ") + s;
  return out;
}

// Depth-first, parent before children; a false return skips only that view's subviews, so its
// siblings are still visited and callers that stop at a hit test found again at the top of visit.
void walk(ui::View& v, const std::function<bool(ui::View&)>& visit) {
  if (!visit(v)) return;
  for (auto& sub : v.subviews()) walk(*sub, visit);
}

// What the view shows as text, when it is one that shows a text.
std::optional<std::string> shownText(ui::View& v) {
  if (auto* l = dynamic_cast<ui::Label*>(&v)) return l->text();
  if (auto* b = dynamic_cast<ui::Button*>(&v)) return b->currentTitle();
  // An empty field counts as showing its placeholder, so a script can tap a field by its hint
  // text.
  if (auto* f = dynamic_cast<ui::TextField*>(&v)) return f->text().empty() ? f->placeholder() : f->text();
  return std::nullopt;
}

std::shared_ptr<ui::ScrollView> firstScrollView(ui::View& root) {
  std::shared_ptr<ui::ScrollView> found;
  walk(root, [&](ui::View& v) {
    if (found) return false;
    // Hidden scroll views are passed over but their subviews are still searched, since visit
    // returns true until something is found.
    if (auto* sv = dynamic_cast<ui::ScrollView*>(&v); sv && ui::TestDriver::isVisible(v))
      found = std::static_pointer_cast<ui::ScrollView>(v.shared_from_this());
    return !found;
  });
  return found;
}

// The first visible scroll view whose delegate names a view to zoom.
std::shared_ptr<ui::ScrollView> firstZoomingScrollView(ui::View& root) {
  std::shared_ptr<ui::ScrollView> found;
  walk(root, [&](ui::View& v) {
    auto* sv = dynamic_cast<ui::ScrollView*>(&v);
    // Only a visible scroll view with a delegate is asked, and it counts only when the delegate
    // returns a view to zoom.
    auto d = sv && ui::TestDriver::isVisible(v) ? sv->delegate() : nullptr;
    if (d && d->viewForZoomingInScrollView(*sv))
      found = std::static_pointer_cast<ui::ScrollView>(v.shared_from_this());
    return !found;
  });
  return found;
}

// Whether the middle of the view lies on the screen (not on a page scrolled away).
bool onScreen(ui::View& v, const ui::Rect& screen) {
  // Converts to window coordinates (a null target view) and tests only the centre, half-open: on
  // an 800-high screen a view centred at y 800 is off it, one at 799 is on.
  const ui::Rect r = v.convertRectToView(v.bounds(), nullptr);
  return r.midX() >= screen.minX() && r.midX() < screen.maxX() && r.midY() >= screen.minY() &&
         r.midY() < screen.maxY();
}

// The visible web views on screen in the window, front-most last.
std::vector<std::shared_ptr<ui::WebView>> webViews(ui::View& window) {
  std::vector<std::shared_ptr<ui::WebView>> found;
  walk(window, [&](ui::View& v) {
    // A hidden view hides its whole subtree; visible web views are collected parent before child,
    // so the ones drawn above come later.
    if (!ui::TestDriver::isVisible(v)) return false;
    if (dynamic_cast<ui::WebView*>(&v) && onScreen(v, window.bounds()))
      found.push_back(std::static_pointer_cast<ui::WebView>(v.shared_from_this()));
    return true;
  });
  return found;
}

// Types the text one character (UTF-8 sequence) at a time, letting the player's time per character
// pass after each.
void typeSlowly(Player& p, ui::TextField& field, const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    size_t next = at + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    p.driver.type(field, text.substr(at, next - at));
    at = next;
    if (p.secondsPerCharacter <= 0) continue;
    // With runUntil the per-character time passes while real sockets keep delivering and busy work
    // is served; without it only the clock is advanced.
    if (p.runUntil) {
      const double until = base::now() + p.secondsPerCharacter;
      p.runUntil([until] { return base::now() >= until; }, p.secondsPerCharacter);
    } else {
      p.driver.advance(p.secondsPerCharacter);
    }
  }
}

}  // namespace

// True while any HTTP operation, web cache download, web view load or address book answer is
// outstanding.
bool busy() {
  LW_DCHECK_MAIN_THREAD();
  return HCHTTPRequest::sharedQueue().operationCount() > 0 || WebCache::pendingDownloads() > 0 ||
         ui::WebView::loadsInProgress() > 0 || device::AddressBook::shared().answersInFlight() > 0;
}

bool runUntil(ui::TestDriver& driver, const std::function<bool()>& done, double realSeconds) {
  LW_DCHECK_MAIN_THREAD();
  return driver.runUntil(done, std::chrono::duration<double>(realSeconds), busy);
}

// Requires both that the virtual seconds have passed and that nothing is in flight, so a reply
// arriving late still lands before it returns; realSeconds bounds the real time spent.
bool runFor(ui::TestDriver& driver, double seconds, double realSeconds) {
  LW_DCHECK_MAIN_THREAD();
  const double until = base::now() + seconds;
  return runUntil(
      driver, [&] { return base::now() >= until && !busy(); }, realSeconds);
}

// Exact match on the shown text, first in tree order, ignoring hidden subtrees and views centred
// off screen; null when there is no window.
std::shared_ptr<ui::View> findText(const ui::TestDriver& driver, const std::string& text) {
  LW_DCHECK_MAIN_THREAD();
  auto window = driver.window();
  if (!window) return nullptr;
  const ui::Rect screen = window->bounds();
  std::shared_ptr<ui::View> found;
  walk(*window, [&](ui::View& v) {
    if (found || !ui::TestDriver::isVisible(v)) return false;
    if (shownText(v) == text && onScreen(v, screen)) found = v.shared_from_this();
    return !found;
  });
  return found;
}

bool toastShows(const ui::TestDriver& driver, const std::string& text) {
  LW_DCHECK_MAIN_THREAD();
  for (const auto& t : driver.toasts())
    if (t == text) return true;
  return false;
}

// Follows presented controllers and navigation tops alternately: a root navigation stack
// presenting another stack [A, B] yields B's demangled class name.
std::string topScreen() {
  LW_DCHECK_MAIN_THREAD();
  auto window = ui::Window::keyWindow();
  if (!window || !window->rootViewController()) return "(none)";
  std::shared_ptr<ui::ViewController> top = window->rootViewController();
  // Through presented controllers and into navigation stacks, presented ones too.
  while (top) {
    if (auto presented = top->presentedViewController()) {
      top = presented;
    } else if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(top);
               nav && nav->topViewController()) {
      top = nav->topViewController();
    } else {
      break;
    }
  }
  if (!top) return "(none)";
  const auto& shown = *top;
  return demangled(typeid(shown));
}

void printScreen(const ui::TestDriver& driver, std::FILE* out) {
  LW_DCHECK_MAIN_THREAD();
  std::fprintf(out, "  screen: %s\n", topScreen().c_str());
  std::fprintf(out, "  labels: %s\n", joined(driver.labels()).c_str());
  auto toasts = driver.toasts();
  if (!toasts.empty()) std::fprintf(out, "  toast: %s\n", joined(toasts).c_str());
  // Each alert prints as title / message followed by its button titles in index order.
  for (auto& alert : driver.alerts()) {
    std::vector<std::string> buttons;
    for (int i = 0; i < alert->numberOfButtons(); ++i) buttons.push_back(alert->buttonTitleAtIndex(i));
    std::fprintf(out, "  alert: %s / %s [%s]\n", alert->title().c_str(), alert->message().c_str(),
                 joined(buttons).c_str());
  }
}

namespace {
void say(Player& p, const std::string& line) {
  if (p.say)
    p.say(line);
  else
    std::printf("%s\n", line.c_str());
}
}  // namespace

// Returns false with the reason in *error, which may be null; a failed action skips the final
// runPending.
bool play(const Action& a, Player& p, std::string* error) {
  LW_DCHECK_MAIN_THREAD();
  using Kind = Action::Kind;
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (p.worldNow) {
    // The most the action may move the clock: a wait's seconds, a toast's limit, the typing.
    double moves = 0;
    // Typing counts one secondsPerCharacter per UTF-8 lead byte: "abc" at 0.2 s per character
    // moves the clock 0.6 s, and a negative rate counts as zero.
    if (a.kind == Kind::Wait || a.kind == Kind::WaitToast) {
      moves = a.seconds;
    } else if (a.kind == Kind::Type || a.kind == Kind::TypeTag) {
      for (unsigned char c : a.text) moves += (c & 0xC0) != 0x80 ? std::max(p.secondsPerCharacter, 0.0) : 0;
    }
    // With the phone and the world both at 1000 and a 30 s wait, lead is 30, refused only if
    // maxLeadSeconds is below 30.
    const double lead = base::now() + moves - p.worldNow();
    if (lead > p.maxLeadSeconds)
      return fail(base::format(
          "refused: it would put the phone's clock %.0f s ahead of the world's, whose hosts take signed "
          "calls only within %.0f s of their clock",
          lead, p.maxLeadSeconds));
    // The other way too: the virtual clock stands still while a reply is on its way and the world's
    // does not, so a delayed world can leave the phone's clock behind what its hosts take.
    const double lag = p.worldNow() - base::now();
    if (lag > p.maxLeadSeconds)
      return fail(base::format(
          "refused: the phone's clock is %.0f s behind the world's, whose hosts take signed calls only "
          "within %.0f s of their clock",
          lag, p.maxLeadSeconds));
  }
  ui::TestDriver& driver = p.driver;
  auto window = driver.window();
  switch (a.kind) {
    case Kind::TapTag:
      if (!driver.tapTag(a.tag)) return fail("no visible view with tag " + std::to_string(a.tag));
      break;
    case Kind::TapTitle:
      if (!driver.tapButton(a.text)) return fail("no visible button \"" + a.text + "\"");
      break;
    case Kind::TapText: {
      auto view = findText(driver, a.text);
      if (!view) return fail("nothing on screen shows \"" + a.text + "\"");
      if (!driver.tap(*view)) return fail("\"" + a.text + "\" takes no tap");
      break;
    }
    case Kind::TapLink: {
      auto views = window ? webViews(*window) : std::vector<std::shared_ptr<ui::WebView>>{};
      bool tapped = false;
      // Reverse order tries the front-most page first and stops at the first one that takes the
      // link.
      for (auto it = views.rbegin(); it != views.rend() && !tapped; ++it) tapped = (*it)->tapLink(a.text);
      if (!tapped) return fail("no web page on screen has the link \"" + a.text + "\"");
      break;
    }
    case Kind::Back: {
      // Only a navigation controller at the window's root counts, and it needs at least two
      // screens on its stack.
      auto nav = window ? std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController())
                        : nullptr;
      if (!nav || nav->viewControllers().size() < 2) return fail("no screen to go back from");
      nav->popViewController(true);
      break;
    }
    case Kind::Type:
    case Kind::TypeTag: {
      std::shared_ptr<ui::View> target =
          a.kind == Kind::Type ? ui::View::firstResponder() : (window ? driver.find(a.tag) : nullptr);
      auto field = std::dynamic_pointer_cast<ui::TextField>(target);
      if (!field)
        return fail(a.kind == Kind::Type ? "no text field is being edited"
                                         : "no visible text field with tag " + std::to_string(a.tag));
      typeSlowly(p, *field, a.text);
      break;
    }
    case Kind::Code: {
      auto field = std::dynamic_pointer_cast<ui::TextField>(ui::View::firstResponder());
      if (!field) return fail("no text field is being edited");
      // The code is looked up by the mobile number given in the action's text; without an smsCode
      // source it always fails.
      auto code = p.smsCode ? p.smsCode(a.text) : std::nullopt;
      if (!code) return fail("no SMS code has been sent to " + a.text);
      typeSlowly(p, *field, *code);
      break;
    }
    case Kind::Swipe: {
      auto sv = window ? firstScrollView(*window) : nullptr;
      if (!sv) return fail("no visible scroll view");
      const ui::Rect b = sv->bounds();
      // The drag spans one full bounds in the named direction: "left" on a 320-wide view drags by
      // (-320, 0); any other word drags by (0, 0).
      ui::Point t{a.text == "left"    ? -b.width()
                  : a.text == "right" ? b.width()
                                      : 0,
                  a.text == "up"     ? -b.height()
                  : a.text == "down" ? b.height()
                                     : 0};
      driver.drag(*sv, t);
      break;
    }
    case Kind::Zoom: {
      auto zooming = window ? firstZoomingScrollView(*window) : nullptr;
      if (!zooming || !driver.pinch(*zooming, a.factor)) return fail("no visible scroll view zooms");
      break;
    }
    case Kind::Wait:
      driver.advance(a.seconds);
      break;
    case Kind::WaitToast: {
      auto shows = [&] { return toastShows(driver, a.text); };
      bool shown = p.runUntil ? p.runUntil(shows, a.seconds) : false;
      if (!p.runUntil) {
        // Without runUntil it checks every 0.05 s of virtual time, so a 1 s limit means up to 20
        // advances plus a final check.
        for (double waited = 0; !(shown = shows()) && waited < a.seconds; waited += 0.05)
          driver.advance(0.05);
      }
      if (!shown) return fail(base::format("no toast \"%@\" within %g s", a.text, a.seconds));
      break;
    }
    case Kind::Active:
      ui::Application::sharedApplication().becomeActive();
      break;
    case Kind::Open:
      say(p, std::string("  handled: ") +
                 (ui::Application::sharedApplication().handleOpenURL(a.text, "") ? "yes" : "no"));
      break;
    case Kind::Kit: {
      std::string answer, why;
      if (!callKitEntry(a.text, a.args, &answer, &why)) return fail(why);
      say(p, "  answer: " + answer);
      break;
    }
    case Kind::Screenshot:
      // Pending replies, picture downloads and animations first, so the picture is the same every run.
      if (!settle(driver, 60)) std::printf("  still loading at the deadline\n");
      if (base::ErrorPtr error; !driver.screenshot(a.text, &error))
        return fail("could not write " + a.text + (error ? ": " + error->localizedDescription() : ""));
      break;
    case Kind::Dump:
      std::fputs(driver.dump().c_str(), stdout);
      break;
  }
  // Runs the work the action queued so the screen printed next already shows its effect.
  driver.runPending();
  return true;
}

}  // namespace phone
