#pragma once
// SharedUDIDEngine: one shared, stable device identifier for every app on the device that carries
// an engine with the same names: 40 lower-case hexadecimal characters.
//
// Each app keeps its copy in its user defaults (a dictionary under names.defaultsKey) and a
// redundant copy in one of 100 persistent named pasteboards ("<slotPrefix>0" … "<slotPrefix>99",
// a keyed archive of the same dictionary under names.pasteboardType). The first call of a process
// counts the copies of all apps; an app without its own copy takes the most frequent one, or makes
// a fresh one. An opted-out app answers forty "0" characters.
//
// The engine is parameterised by its names only, so kits that carry their own copy of the
// component share the code (and, with the same names, the data).
//
// Slot archives come from other apps and are untrusted: a slot whose data is over kMaxSlotBytes,
// does not unarchive (the archive reader is bounded and cycle-safe and knows no foreign class), is
// not a dictionary, has more than kMaxSlotEntries entries, or holds a value outside the whitelist
// (strings, numbers, dates, data) counts as an empty dictionary. A slot (or this app's kept copy)
// whose identifier does not have the identifier's form (isIdentifier) counts as empty: it is neither
// counted nor adopted, and this app may put its own copy there; a kept copy of another form is
// replaced.
//
// Thread-safe: calls are serialised on the engine's lock (meant for the main thread).

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/collections.h"
#include "platform/base/error.h"
#include "platform/base/error_list.h"
#include "platform/device/pasteboard.h"

// The codes of the error every value query reports (its domain is the engine's pasteboard type). The
// text is the error's description, except for an answer from the process cache and an opt-out, whose
// descriptions say more.
#define SHARED_UDID_CODES(X)                                                                                 \
  /* The identifier was found or made (or came from the process cache). */                                   \
  X(Success, 0, "SharedUDID succesfully retrieved")                                                          \
  /* The app is opted out; the answer is forty zeros. */                                                     \
  X(OptedOut, 1, "The application is opted-out from SharedUDID")                                             \
  /* The app's stored identifier differs from the most frequent copy on the pasteboards. */                  \
  X(Discrepancy, 2,                                                                                          \
    "Found a discrepancy between stored SharedUDID (reliable) and redundant copies; one of the apps on the " \
    "device is most likely corrupting the SharedUDID protocol")
enum class SharedUDIDCode : long { SHARED_UDID_CODES(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(SharedUDIDCode, kSharedUDIDCodes, SHARED_UDID_CODES)

struct SharedUDIDNames {
  // The user-defaults key of the local dictionary, also the dictionary key of the identifier and
  // the stem of the other dictionary keys ("<key>_appUID", "_createdTS", "_optOutTS", "_slot").
  std::string defaultsKey;
  // The pasteboard type of a slot's archive; also the error domain.
  std::string pasteboardType;
  // Slot pasteboards are named by "%@%d" of this prefix and 0…99.
  std::string slotPrefix;

  std::string appUIDKey() const { return defaultsKey + "_appUID"; }
  std::string createdKey() const { return defaultsKey + "_createdTS"; }
  std::string optOutKey() const { return defaultsKey + "_optOutTS"; }
  std::string slotKey() const { return defaultsKey + "_slot"; }
  std::string slotName(int index) const;
};

class SharedUDIDEngine {
 public:
  static constexpr int kSlotCount = 100;
  static constexpr size_t kMaxSlotBytes = 16 * 1024;
  static constexpr size_t kMaxSlotEntries = 32;

  explicit SharedUDIDEngine(SharedUDIDNames names) : names_(std::move(names)) {}

  const SharedUDIDNames& names() const { return names_; }

  std::string value() { return valueWithError(nullptr); }
  // The identifier; *error (when given) always receives the outcome (domain pasteboardType, the
  // code above, the text under the user-info key "description").
  std::string valueWithError(base::ErrorPtr* error);
  // Sets or clears the opt-out date in the local dictionary and forgets the cached answer.
  void setOptOut(bool optOut);

  static constexpr size_t kIdentifierLength = 40;
  // Whether the text has the identifier's form: kIdentifierLength lower-case hexadecimal characters,
  // not all "0" (the opted-out answer).
  static bool isIdentifier(std::string_view text);
  // 32 hex digits of the MD5 of a new UUID's text, then "%08x" of a random number below 0xffffffff.
  static std::string generateFreshSharedUDID();
  // The dictionary archived on a slot (a new mutable one), empty when it is missing or untrusted.
  std::shared_ptr<base::Dictionary> getDictFromPasteboard(const device::Pasteboard& pasteboard) const;
  // Archives the dictionary onto the pasteboard under pasteboardType; false when it cannot be archived.
  bool setDictForPasteboard(const base::Dictionary& dict, device::Pasteboard& pasteboard) const;

 private:
  std::string compute(SharedUDIDCode* code, std::string* text);
  base::ErrorPtr makeError(SharedUDIDCode code, const std::string& text) const;

  const SharedUDIDNames names_;
  std::recursive_mutex mu_;
  std::optional<std::string> cached_;
};
