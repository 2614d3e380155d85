/*
 * Writes this app's entry into a persistent named pasteboard as a binary property list, keyed by
 * app id. registerApp starts the analytics through the shared instance, then reads the
 * pasteboard's current dictionary and replaces only this app id's entry. The new entry comes from
 * buildAppDictionary, plus a description if its length is in range, and the whole dictionary is
 * written back. getIconString chooses the icon path from the bundle's info dictionary. The shared
 * instance observes the background notification once, and dropping it removes that observer.
 */
#include "src/wechat/MMApiRegister.h"

#include "platform/base/bundle.h"
#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/notification_center.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/ui/application.h"
#include "src/Analytics/STAWXO.h"
#include "src/wechat/AppCommunicate.h"
#include "src/wechat/WeChatApiUtil.h"

namespace {

// Dropped, it stops listening.
constinit base::SharedInstance<MMApiRegister> gShared{
    [](MMApiRegister& old) { base::NotificationCenter::defaultCenter().removeObserver(&old); }};

// The app's icon is read whole, but no more than this.
constexpr size_t kMaxIconBytes = 4 * 1024 * 1024;

// The clock value is cut to 32 bits and written as unsigned decimal text, the form both
// launch-time fields store.
std::string nowText() {
  return base::format("%u", static_cast<unsigned>(static_cast<uint32_t>(base::now())));
}

// Lets an empty display name fall back to the bundle name instead of being stored.
bool isNonEmptyString(const base::Value& v) {
  return v.isString() && !v.stringView().empty();
}

}  // namespace

std::shared_ptr<MMApiRegister> MMApiRegister::shareInstance() {
  LW_DCHECK_MAIN_THREAD();
  return gShared.get();
}

void MMApiRegister::resetForTesting() {
  LW_DCHECK_MAIN_THREAD();
  gShared.reset();
}

bool MMApiRegister::registerApp(const WXText& appId) {
  LW_DCHECK_MAIN_THREAD();
  return registerApp(appId, std::nullopt);
}

bool MMApiRegister::registerApp(const WXText& appId, const WXText& description) {
  LW_DCHECK_MAIN_THREAD();
  // A missing app id fails before the analytics start or the pasteboard is touched; a null board
  // below fails only after the analytics have started.
  if (!appId) return false;
  shareInstance()->startSTA(appId);
  auto board = device::Pasteboard::withName(getRegisterPasteboardName(), true);
  if (!board) return false;
  board->setPersistent(true);
  auto old = getRegisterDictionary(board);
  // Absent or non-dictionary content starts an empty dictionary, so other apps' entries survive
  // only when the old content decodes as a dictionary.
  auto all = old ? old->mutableCopy() : base::Dictionary::create();
  const base::Value* oldEntry = all->objectForKey(*appId);
  // The old entry is passed only so its firstLaunchTime carries forward.
  auto entry = buildAppDictionary(*appId, oldEntry ? oldEntry->dictionary() : nullptr);
  if (description) {
    size_t length = base::utf16Length(*description);
    // An empty description, or one of 1025 UTF-16 units, is dropped silently and the registration
    // still succeeds.
    if (length >= 1 && length <= kMaxDescription)
      entry->setObject(base::Value(*description), base::Value("appDescriptionSDK"));
  }
  all->setObject(base::Value(entry), base::Value(*appId));
  auto data = WeChatApiUtil::dataFromPropertyList(base::Value(all));
  // A failed encoding returns false and writes nothing, though the board was already made
  // persistent.
  if (!data) return false;
  board->setData(*data, kWXPasteboardType);
  return true;
}

void MMApiRegister::startSTA(const WXText& appId) {
  LW_DCHECK_MAIN_THREAD();
  STAWX::startWithAppkey(appId);
  // One observer for the process: a second registration must not report every move twice.
  if (observing_) return;
  observing_ = true;
  // The callback holds only a weak reference, so after the shared instance is dropped a late
  // notification finds nothing and does nothing.
  std::weak_ptr<MMApiRegister> weak = weak_from_this();
  base::NotificationCenter::defaultCenter().addObserver(shared_from_this(),
                                                        ui::kApplicationDidEnterBackgroundNotification,
                                                        base::Value(), [weak](const base::Notification&) {
                                                          if (auto self = weak.lock())
                                                            self->DidEnterBackground();
                                                        });
}

void MMApiRegister::DidEnterBackground() {
  LW_DCHECK_MAIN_THREAD();
  STAWX::onBackground();
}

std::shared_ptr<base::Dictionary> MMApiRegister::getRegisterDictionary(
    const std::shared_ptr<device::Pasteboard>& board) {
  LW_DCHECK_MAIN_THREAD();
  if (!board) return nullptr;
  auto data = board->dataForType(kWXPasteboardType);
  if (!data) return nullptr;
  base::Value plist = WeChatApiUtil::propertyListFromData(*data);
  // Data that decodes to anything else, such as an array, counts as no dictionary.
  return plist.isDictionary() ? plist.dictionaryPtr() : nullptr;
}

WXText MMApiRegister::getIconString() {
  LW_DCHECK_MAIN_THREAD();
  auto bundle = base::Bundle::mainBundle();
  auto info = bundle->infoDictionary();
  // Returning none here makes buildAppDictionary try "Icon.png" in the bundle directly.
  if (!info || info->count() == 0) return std::nullopt;
  const bool twoX = WeChatApiUtil::is2xScreen();
  const std::string fallback = twoX ? "Icon@2x.png" : "Icon.png";
  std::string name;
  const base::Value& files = info->valueForKey("CFBundleIconFiles");
  if (const base::Array* list = files.array()) {
    std::optional<std::string> chosen, last;
    for (size_t i = 0; i < list->count(); ++i) {
      const base::Value& v = list->objectAtIndex(i);
      if (!v.isString()) continue;
      last = v.str();
      bool has2x = base::rangeOfString(v.stringView(), "@2x") != base::kNotFound;
      if (!chosen && has2x == twoX) chosen = v.str();
    }
    name = chosen ? *chosen : last ? *last : fallback;
  } else {
    const base::Value& file = info->valueForKey("CFBundleIconFile");
    name = file.isString() ? file.str() : fallback;
  }
  return base::format("%@/%@", bundle->bundlePath(), name);
}

std::shared_ptr<base::Dictionary> MMApiRegister::buildAppDictionary(
    const std::string& appId, const base::Dictionary* oldAppDictionary) {
  LW_DCHECK_MAIN_THREAD();
  auto entry = base::Dictionary::create();
  auto bundle = base::Bundle::mainBundle();
  std::optional<base::Data> icon;
  // Both reads are capped at kMaxIconBytes. If neither yields data, the entry has no "appIcon"
  // key.
  if (auto path = getIconString())
    if (auto read = base::files::read(*path, kMaxIconBytes)) icon = std::move(*read);
  if (!icon)
    if (auto read = base::files::read(bundle->bundlePath() + "/Icon.png", kMaxIconBytes))
      icon = std::move(*read);
  if (icon) entry->setObject(base::Value(*icon), base::Value("appIcon"));
  auto info = bundle->infoDictionary();
  const base::Value& identifier = info->valueForKey("CFBundleIdentifier");
  if (identifier.isString()) entry->setObject(identifier, base::Value("appIdentifier"));
  const base::Value& displayName = info->valueForKey("CFBundleDisplayName");
  const base::Value& bundleName = info->valueForKey("CFBundleName");
  if (isNonEmptyString(displayName))
    entry->setObject(displayName, base::Value("appName"));
  else if (bundleName.isString())
    entry->setObject(bundleName, base::Value("appName"));
  std::string now = nowText();
  const base::Value* first = oldAppDictionary ? oldAppDictionary->objectForKey("firstLaunchTime") : nullptr;
  // The earlier first launch time is kept only when it is a string; otherwise it takes the same
  // now value as the last launch time.
  entry->setObject(first && first->isString() ? *first : base::Value(now), base::Value("firstLaunchTime"));
  entry->setObject(base::Value(now), base::Value("laststLaunchTime"));
  entry->setObject(base::Value(appId), base::Value("appID"));
  return entry;
}
