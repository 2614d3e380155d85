#include "tools/qq_client/qq_client.h"

#include <algorithm>

#include "platform/base/format.h"
#include "platform/base/shared_instance.h"
#include "platform/device/installed_apps.h"
#include "src/QQApi/QQApiDatastore.h"

namespace qqclient {

namespace {

constinit base::SharedInstance<QQClient> gClient;

std::string text(const std::optional<std::string>& t) {
  return t.value_or("");
}

std::vector<std::string> keysOf(const base::Dictionary& d) {
  std::vector<std::string> keys;
  d.enumerate([&](const base::Value& key, const base::Value&) {
    keys.push_back(key.isString() ? key.str() : key.description());
    return true;
  });
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

std::vector<std::string> schemesFor(Preset preset) {
  switch (preset) {
    case Preset::None:
      return {};
    case Preset::Old:
      return {"mqq", "mqqapi"};
    case Preset::Current:
      return {"mqq",
              "mqqapi",
              "mqqopensdkapiV2",
              "mqqapiwallet",
              "mqqopensdkfriend",
              "mqqwpa",
              "mqqgamebindinggroup",
              "mqqopensdkdataline",
              "mqqopensdkgrouptribeshare"};
  }
  return {};
}

std::optional<Preset> presetNamed(const std::string& name) {
  if (name == "none") return Preset::None;
  if (name == "old") return Preset::Old;
  if (name == "current") return Preset::Current;
  return std::nullopt;
}

std::shared_ptr<QQClient> QQClient::install(std::vector<std::string> schemes) {
  auto client = std::make_shared<QQClient>();
  client->schemes_ = schemes;
  std::weak_ptr<QQClient> weak = client;
  device::InstalledApps::shared().install(
      {kBundleId, std::move(schemes), [weak](const std::string& url, const std::string&) {
         if (auto c = weak.lock()) c->received_.push_back(url);
       }});
  gClient.set(client);
  return client;
}

std::shared_ptr<QQClient> QQClient::install(Preset preset) {
  if (preset == Preset::None) {
    uninstall();
    return nullptr;
  }
  return install(schemesFor(preset));
}

void QQClient::uninstall() {
  device::InstalledApps::shared().uninstall(kBundleId);
  gClient.reset();
}

std::shared_ptr<QQClient> QQClient::installed() {
  return gClient.peek();
}

Found QQClient::read() {
  Found found;
  QQArrayPasteboard plugins(kQQRegisterAppPluginPasteboard);
  for (const auto& v : plugins.objectArray().value_or(std::vector<base::Value>{})) {
    auto record = v.as<QQPluginMetadata>();
    if (!record) continue;
    Registration r{record->ApiVersion,        text(record->scheme),
                   text(record->displayName), text(record->bundleIdentifier),
                   text(record->version),     {}};
    for (const auto& [name, bytes] : record->iconFiles) r.iconSizes[name] = bytes.size();
    found.registrations.push_back(std::move(r));
  }
  QQObjectPasteboard message(kQQApiMessagePasteboard);
  if (auto m = message.object().as<QQApiMessage>()) {
    found.hasMessage = true;
    found.messageType = m->type;
    if (m->object) found.messageObjectClass = m->object->className();
  }
  QQArrayPasteboard ads(kQQAdItemsPasteboard);
  for (const auto& v : ads.objectArray().value_or(std::vector<base::Value>{}))
    if (auto item = v.as<QQApiAdItem>()) found.adItemTitles.push_back(text(item->title));
  QQObjectPasteboard large(kQQApiLargeDataPasteboard);
  base::Value onGeneral = large.objectFromGeneralPastboard();
  base::Value data = onGeneral.isDictionary() ? onGeneral : large.object();
  if (const base::Dictionary* d = data.dictionary()) {
    found.largeDataOnGeneral = onGeneral.isDictionary();
    found.largeDataKeys = keysOf(*d);
  }
  return found;
}

std::vector<std::string> QQClient::describe(const Found& found) {
  std::vector<std::string> lines;
  for (const auto& r : found.registrations) {
    std::string icons;
    for (const auto& [name, size] : r.iconSizes)
      icons += base::format(" %@(%d)", name, static_cast<int>(size));
    lines.push_back(base::format("registration %@ scheme=%@ name=%@ version=%@ icons:%@", r.bundleIdentifier,
                                 r.scheme, r.displayName, r.version, icons.empty() ? " none" : icons));
  }
  if (found.hasMessage)
    lines.push_back(base::format("message type=%d object=%@", static_cast<int>(found.messageType),
                                 found.messageObjectClass.empty() ? "none" : found.messageObjectClass));
  for (const auto& title : found.adItemTitles) lines.push_back("ad item " + title);
  if (!found.largeDataKeys.empty()) {
    std::string keys;
    for (const auto& k : found.largeDataKeys) keys += " " + k;
    lines.push_back(std::string("large data on the ") + (found.largeDataOnGeneral ? "general" : "named") +
                    " pasteboard:" + keys);
  }
  if (lines.empty()) lines.push_back("nothing for the client");
  return lines;
}

}  // namespace qqclient
