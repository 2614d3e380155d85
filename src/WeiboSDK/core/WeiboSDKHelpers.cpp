// The front's pasteboard, window and query helpers: they stand here, under the folders that call them,
// since they need nothing above the platform.
#include <algorithm>

#include "platform/base/ascii.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/device/environment.h"
#include "platform/ui/window.h"
#include "src/WeiboSDK/core/WeiboSDK.h"

// ---- Pasteboards

bool WeiboSDK::canAccessPrivatePasteboard() {
  LW_DCHECK_MAIN_THREAD();
  return device::Environment::shared().systemMajorVersion() < 7;
}

std::shared_ptr<device::Pasteboard> WeiboSDK::pasteboardWithName(const std::string& name, bool create) {
  LW_DCHECK_MAIN_THREAD();
  if (canAccessPrivatePasteboard()) return device::Pasteboard::withName(name, create);
  return device::Pasteboard::general();
}

void WeiboSDK::removePasteboardWithName(const std::string& name) {
  LW_DCHECK_MAIN_THREAD();
  if (canAccessPrivatePasteboard())
    device::Pasteboard::remove(name);
  else
    device::Pasteboard::general()->setItems({});
}

std::shared_ptr<ui::ViewController> WeiboSDK::activityViewController() {
  LW_DCHECK_MAIN_THREAD();
  auto window = ui::Window::keyWindow();
  if (window && window->windowLevel() != ui::kWindowLevelNormal) {
    for (const auto& w : ui::Window::allWindows()) {
      if (w->windowLevel() == ui::kWindowLevelNormal) {
        window = w;
        break;
      }
    }
  }
  if (!window || window->subviews().empty()) return nullptr;
  // The controller that owns the window's first subview, as the responder chain has it.
  auto controller = window->subviews().front()->owningViewController();
  if (!controller) controller = window->rootViewController();
  while (controller && controller->presentedViewController())
    controller = controller->presentedViewController();
  return controller;
}

// ---- Query helpers

std::optional<std::string> WeiboSDK::queryValueWithName(const std::string& name,
                                                        const std::optional<std::string>& urlString) {
  LW_DCHECK_MAIN_THREAD();
  if (!urlString) return std::nullopt;
  std::string key = name.ends_with("=") ? name : name + "=";
  const size_t at = base::asciiLower(*urlString).find(base::asciiLower(key));
  if (at == std::string::npos) return std::nullopt;
  if (at > 0) {
    const char before = (*urlString)[at - 1];
    if (before != '?' && before != '&' && before != '#') return std::nullopt;
  }
  const size_t start = at + key.size();
  const size_t end = urlString->find_first_of("&#", start);
  return base::percentUnescape(
      std::string_view(*urlString).substr(start, end == std::string::npos ? end : end - start));
}

std::optional<std::string> WeiboSDK::serializeURLString(const std::optional<std::string>& baseString,
                                                        const base::Dictionary& params) {
  LW_DCHECK_MAIN_THREAD();
  if (!baseString) return std::nullopt;
  const size_t hash = baseString->find('#');
  const std::string head = baseString->substr(0, hash);
  auto parsed = base::URL::parse(head);
  const char* separator = parsed && parsed->query() ? "&" : "?";
  std::vector<std::string> pairs;
  params.enumerate([&](const base::Value& key, const base::Value& value) {
    pairs.push_back(key.description() + "=" + base::percentEscapeForQuery(value.description()));
    return true;
  });
  std::string joined;
  for (const auto& pair : pairs) joined += (joined.empty() ? "" : "&") + pair;
  std::string result = head + separator + joined;
  if (hash != std::string::npos) result += "#" + baseString->substr(hash + 1);
  return result;
}

std::shared_ptr<base::Dictionary> WeiboSDK::queryDictionaryOfURLQuery(const std::string& query) {
  LW_DCHECK_MAIN_THREAD();
  auto dict = base::Dictionary::create();
  size_t i = 0;
  while (i < query.size()) {
    const size_t end = std::min(query.find_first_of("&;", i), query.size());
    const std::string run = query.substr(i, end - i);
    i = query.find_first_not_of("&;", end);
    if (i == std::string::npos) i = query.size();
    const size_t eq = run.find('=');
    if (eq == std::string::npos || run.find('=', eq + 1) != std::string::npos) continue;
    auto key = base::percentUnescape(std::string_view(run).substr(0, eq));
    auto value = base::percentUnescape(std::string_view(run).substr(eq + 1));
    if (key && value) dict->setObject(base::Value(*value), base::Value(*key));
  }
  return dict->copy();
}
