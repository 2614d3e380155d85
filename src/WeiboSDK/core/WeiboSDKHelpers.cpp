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
  const std::string_view key = std::string_view(name).substr(0, name.size() - (name.ends_with("=") ? 1 : 0));
  // Text without "?" or "#" is a bare query ("id=1&x").
  const bool bare = urlString->find_first_of("?#") == std::string::npos;
  const base::URLFields fields = bare ? base::fieldsOf(*urlString) : base::fieldsOfAddress(*urlString);
  // Only the first field of the name is read: one without "=" or whose value does not decode
  // answers none, and a later one of that name cannot stand in for it.
  const base::URLField* field = base::firstField(fields, key, true);
  if (!field || !field->hasValue || !field->decoded) return std::nullopt;
  return field->value;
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
  // The first field of a name is its value, as queryValueWithName reads it; a first one that is not a
  // pair (no "=", a second "=", an escape that does not decode) leaves the name out.
  for (const base::URLField& field : base::firstOfEachName(base::fieldsOf(query, "&;"))) {
    if (!field.hasValue || field.rawValue.find('=') != std::string::npos || !field.decoded) continue;
    dict->setObject(base::Value(field.value), base::Value(field.name));
  }
  return dict->copy();
}
