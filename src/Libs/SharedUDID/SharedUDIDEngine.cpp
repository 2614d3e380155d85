/*
 * Computes a device identifier that apps share through user defaults and a numbered series of
 * named pasteboards, the slots. compute reads this app's UID and its stored dictionary, then scans
 * every slot, accepting only contents of the allowed shape, and counts the identifiers it finds.
 * It answers with the stored copy, else the most frequent slot identifier, else a fresh one, and
 * claims the first free slot. valueWithError holds mu_ and keeps the first answer in cached_.
 * setOptOut edits the opt-out date and drops the cache.
 */
#include "src/Libs/SharedUDID/SharedUDIDEngine.h"

#include <algorithm>
#include <map>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/user_defaults.h"
#include "platform/security/digest.h"
#include "platform/security/random.h"
#include "platform/security/uuid.h"

std::string SharedUDIDNames::slotName(int index) const {
  return base::format("%@%d", slotPrefix, index);
}

namespace {

constexpr const char* kCachedText = "SharedUDID in cache from first call";
constexpr const char* kOptedOutFormat = "Application with unique id %@ is opted-out from SharedUDID as of %@";

// Only these scalar kinds pass; any other value rejects the whole dictionary.
bool isWhitelisted(const base::Value& v) {
  using K = base::Value::Kind;
  switch (v.kind()) {
    case K::Bool:
    case K::Int:
    case K::UInt:
    case K::Double:
    case K::String:
    case K::Date:
    case K::Data:
      return true;
    default:
      return false;
  }
}

std::optional<std::string> stringMember(const base::Dictionary& d, const std::string& key) {
  const base::Value* v = d.objectForKey(key);
  // A missing key and a non-string value both give none.
  if (!v || !v->isString()) return std::nullopt;
  return v->str();
}

// The identifier member of a dictionary when it has the identifier's form; none otherwise.
std::optional<std::string> identifierMember(const base::Dictionary& d, const std::string& key) {
  auto id = stringMember(d, key);
  if (!id || !SharedUDIDEngine::isIdentifier(*id)) return std::nullopt;
  return id;
}

}  // namespace

bool SharedUDIDEngine::isIdentifier(std::string_view text) {
  // Needs exactly kIdentifierLength characters, each a digit or lowercase a–f, and at least one
  // that is not '0'.
  return text.size() == kIdentifierLength &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }) &&
         text.find_first_not_of('0') != std::string_view::npos;
}

std::string SharedUDIDEngine::generateFreshSharedUDID() {
  // The hex form of an MD5 digest of a new UUID string, then eight zero-padded hex digits.
  std::string digest = security::md5(security::newUuidString());
  // A random number modulo 0xffffffff, so never "ffffffff".
  uint32_t tail = security::random32() % 4294967295u;
  return base::hexEncode(digest) + base::format("%08x", tail);
}

std::shared_ptr<base::Dictionary> SharedUDIDEngine::getDictFromPasteboard(
    const device::Pasteboard& pasteboard) const {
  auto empty = base::Dictionary::create();
  auto data = pasteboard.dataForType(names_.pasteboardType);
  // Every failure gives an empty dictionary, never null, which the scan treats as a free slot.
  if (!data || data->size() > kMaxSlotBytes) return empty;
  base::Value root = base::KeyedUnarchiver::unarchiveObjectWithData(*data);
  const base::Dictionary* dict = root.dictionary();
  if (!dict || dict->count() > kMaxSlotEntries) return empty;
  bool trusted = true;
  // Returning false stops the enumeration at the first bad entry, leaving the flag false.
  dict->enumerate([&](const base::Value& key, const base::Value& object) {
    trusted = key.isString() && isWhitelisted(object);
    return trusted;
  });
  return trusted ? dict->mutableCopy() : empty;
}

bool SharedUDIDEngine::setDictForPasteboard(const base::Dictionary& dict,
                                            device::Pasteboard& pasteboard) const {
  auto archive = base::KeyedArchiver::archivedDataWithRootObject(base::Value::fromDictionary(dict.copy()));
  if (!archive) return false;
  pasteboard.setData(*archive, names_.pasteboardType);
  return true;
}

base::ErrorPtr SharedUDIDEngine::makeError(SharedUDIDCode code, const std::string& text) const {
  auto info = base::Dictionary::create({{"description", text}});
  return std::make_shared<base::Error>(names_.pasteboardType, static_cast<long>(code), info);
}

std::string SharedUDIDEngine::valueWithError(base::ErrorPtr* error) {
  std::lock_guard lock(mu_);
  SharedUDIDCode code = SharedUDIDCode::Success;
  std::string text;
  // Only the first computation reports its real code; later calls report Success with kCachedText
  // but return the same cached value.
  if (cached_) {
    text = kCachedText;
  } else {
    cached_ = compute(&code, &text);
  }
  // The error is built whenever it is asked for, Success included.
  if (error) *error = makeError(code, text);
  return *cached_;
}

std::string SharedUDIDEngine::compute(SharedUDIDCode* code, std::string* text) {
  auto defaults = base::UserDefaults::standardUserDefaults();

  // 1. This app's UID.
  std::string appUID = defaults->stringForKey(names_.appUIDKey()).value_or(security::newUuidString());

  // 2. The local dictionary.
  std::shared_ptr<base::Dictionary> local;
  if (auto stored = defaults->dictionaryForKey(names_.defaultsKey)) local = stored->mutableCopy();
  std::optional<std::string> storedValue, slotName;
  base::Value optOutDate;
  if (local) {
    storedValue = identifierMember(*local, names_.defaultsKey);
    slotName = stringMember(*local, names_.slotKey());
    if (const base::Value* v = local->objectForKey(names_.optOutKey())) optOutDate = *v;
  }
  // Any value under the opt-out key counts, whatever its kind.
  bool optedOut = !optOutDate.isNil();

  // 3. The slots of every app.
  std::optional<std::string> freeSlot;
  std::vector<std::pair<std::string, int>> frequency;  // first-seen order
  for (int i = 0; i < kSlotCount; ++i) {
    std::string name = names_.slotName(i);
    auto pasteboard = device::Pasteboard::withName(name, false);
    std::shared_ptr<base::Dictionary> dict = pasteboard ? getDictFromPasteboard(*pasteboard) : nullptr;
    // Another app's slot counts only with an identifier of the right form; anything else (empty, huge,
    // markup, forty zeros) is an empty slot, free for this app's copy.
    auto id = dict ? identifierMember(*dict, names_.defaultsKey) : std::nullopt;
    if (!id) {
      // Only the first free slot is remembered.
      if (!freeSlot) freeSlot = name;
      continue;
    }
    auto it = std::find_if(frequency.begin(), frequency.end(), [&](auto& e) { return e.first == *id; });
    if (it == frequency.end())
      frequency.emplace_back(*id, 1);
    else
      ++it->second;
    // A slot holding this app's UID overrides the stored slot name; if several match, the last
    // wins.
    if (stringMember(*dict, names_.appUIDKey()) == appUID) {
      slotName = name;
      // A local opt-out stands only if this app's slot also carries one, and then the slot's date
      // is reported.
      if (optedOut) {
        const base::Value* slotOptOut = dict->objectForKey(names_.optOutKey());
        optedOut = slotOptOut != nullptr;
        if (optedOut) optOutDate = *slotOptOut;
      }
    }
  }

  // 4. The most frequent identifier: the last of the table sorted by count.
  std::optional<std::string> mostFrequent;
  if (!frequency.empty()) {
    // Example: A seen first twice, B later twice and C once sort to C, A, B, so B wins; among tied
    // counts the last one seen first wins.
    std::stable_sort(frequency.begin(), frequency.end(),
                     [](auto& a, auto& b) { return a.second < b.second; });
    mostFrequent = frequency.back().first;
  }

  // 5. The answer.
  bool discrepancy = false, save = false;
  std::string answer;
  if (storedValue) {
    answer = *storedValue;
    // A discrepancy changes only the reported code, not the answer.
    discrepancy = mostFrequent && *mostFrequent != answer;
  } else {
    answer = mostFrequent ? *mostFrequent : generateFreshSharedUDID();
    // A missing dictionary always means no stored value, so local is non-null after this branch.
    if (!local) {
      local = base::Dictionary::create({{names_.defaultsKey, answer},
                                        {names_.appUIDKey(), appUID},
                                        {names_.createdKey(), base::Value::date(base::now())}});
      save = true;
    } else if (local->objectForKey(names_.defaultsKey)) {
      // A kept copy that is no identifier (taken from a planted slot before slots were checked) is
      // replaced by the answer.
      local->setObject(base::Value(answer), base::Value(names_.defaultsKey));
      save = true;
    }
  }

  // 6. This app's slot.
  if (freeSlot && (!slotName || *slotName == *freeSlot)) {
    auto pasteboard = device::Pasteboard::withName(*freeSlot, true);
    pasteboard->setPersistent(true);
    if (local) {
      local->setObject(base::Value(*freeSlot), base::Value(names_.slotKey()));
      save = true;
      // The slot gets the whole local dictionary, slot name and any opt-out date included.
      setDictForPasteboard(*local, *pasteboard);
    }
  }

  // 7. Saving.
  if (save && local) defaults->setObject(base::Value::fromDictionary(local), names_.defaultsKey);

  // 8. The outcome.
  if (optedOut) {
    *code = SharedUDIDCode::OptedOut;
    *text = base::format(kOptedOutFormat, appUID, optOutDate);
    return std::string(40, '0');  // "%040x" of 0
  }
  *code = discrepancy ? SharedUDIDCode::Discrepancy : SharedUDIDCode::Success;
  *text = errorCodeText(*code);
  return answer;
}

void SharedUDIDEngine::setOptOut(bool optOut) {
  std::lock_guard lock(mu_);
  // Computes first so that a first-time app has its stored dictionary before the opt-out is
  // edited.
  valueWithError(nullptr);
  auto defaults = base::UserDefaults::standardUserDefaults();
  auto stored = defaults->dictionaryForKey(names_.defaultsKey);
  // With nothing stored, the new dictionary holds only the opt-out entry.
  auto local = stored ? stored->mutableCopy() : base::Dictionary::create();
  if (optOut)
    local->setObject(base::Value::date(base::now()), base::Value(names_.optOutKey()));
  else
    local->removeObjectForKey(base::Value(names_.optOutKey()));
  defaults->setObject(base::Value::fromDictionary(local), names_.defaultsKey);
  // The next call computes again and so sees the new opt-out state.
  cached_.reset();
}
