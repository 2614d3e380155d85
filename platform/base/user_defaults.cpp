/*
 * Keeps a property-list dictionary of settings backed by one file. The constructor loads the file;
 * a file that cannot be read or is not a dictionary marks the store damaged and it starts empty,
 * and the first write copies that file aside before replacing it. Each setter and remover takes
 * the mutex, records the change for open Together scopes, marks the store dirty and writes at once
 * unless a Together is open. The last Together to close writes; one closed by unwinding puts back
 * its thread's changes instead. resetStandardUserDefaults flushes and retires the shared instance,
 * after which its writes do nothing.
 */
#include "platform/base/user_defaults.h"

#include <cerrno>
#include <exception>
#include <thread>

#include "platform/base/bundle.h"
#include "platform/base/exception.h"
#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/plist.h"
#include "platform/base/sandbox.h"
#include "platform/base/shared_instance.h"

namespace base {

namespace {

constinit SharedInstance<UserDefaults> gStandard{SharedScope::kPlatform};

}  // namespace

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
  auto data = files::read(path_);
  if (data) {
    auto v = plist::read(*data);
    if (v && v->isDictionary()) {
      values_ = v->dictionary()->mutableCopy();
    } else {
      // The file stays as it is; the first write keeps a copy of it aside before replacing it.
      log(LogLevel::Error,
          "user defaults: bad " + path_ + ": " + (v ? "not a dictionary" : v.errorDescription()));
      damaged_ = true;
    }
  } else if (data.error()->code() != ENOENT) {
    log(LogLevel::Error, "user defaults: " + data.errorDescription());
    damaged_ = true;
  }
  // values_ is never null after construction, so the readers below use it without checking.
  if (!values_) values_ = Dictionary::createEmpty(true);
}

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
  return gStandard.get([] {
    std::string id = Bundle::mainBundle()->bundleIdentifier();
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..") {
      log(LogLevel::Warning, "user defaults: the main bundle has no usable identifier; using \"defaults\"");
      id = "defaults";
    }
    return std::make_shared<UserDefaults>(
        files::stringByAppendingPathComponent(sandbox::preferencesPath(), id + ".plist"));
  });
}

void UserDefaults::resetStandardUserDefaults() {
  // The old instance is flushed unless a Together is still open, then retired so later writes
  // through other holders of it leave the file alone.
  auto old = gStandard.reset();
  if (!old) return;
  std::lock_guard lock(old->mutex_);
  if (old->dirty_ && old->togethers_.empty()) old->writeLocked();
  old->retired_ = true;
}

Value UserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_->valueForKey(key);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (v.isString()) return v.str();
  // A number is answered as its description text.
  if (v.isNumber()) return v.description();
  return std::nullopt;
}

long long UserDefaults::integerForKey(std::string_view key) const {
  Value v = objectForKey(key);
  return v.isNumber() || v.isString() ? v.integerValue() : 0;
}

bool UserDefaults::boolForKey(std::string_view key) const {
  Value v = objectForKey(key);
  return v.isNumber() || v.isString() ? v.boolValue() : false;
}

double UserDefaults::doubleForKey(std::string_view key) const {
  Value v = objectForKey(key);
  return v.isNumber() || v.isString() ? v.doubleValue() : 0;
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (!v.isData()) return std::nullopt;
  return v.data();
}

std::shared_ptr<Array> UserDefaults::arrayForKey(std::string_view key) const {
  return objectForKey(key).arrayPtr();
}

std::shared_ptr<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
  return objectForKey(key).dictionaryPtr();
}

void UserDefaults::setObject(const Value& value, std::string_view key) {
  if (value.isNil()) {
    removeObjectForKey(key);
    return;
  }
  // The key is text of the file as well: what the file cannot hold is refused here, never kept to
  // fail every later write.
  auto stored = plist::immutableCopy(value);
  const auto keyText = plist::immutableCopy(Value(key));
  if (!stored || !keyText) {
    throw Exception(kInvalidArgumentException,
                    "Attempt to insert non-property list object " + value.description() + " for key " +
                        std::string(key) + " (" + (stored ? keyText : stored).errorDescription() + ")");
  }
  std::lock_guard lock(mutex_);
  // Called before the change so a Together of this thread records the value being replaced.
  noteChangeLocked(key);
  values_->setObject(*stored, Value(key));
  dirty_ = true;
  if (togethers_.empty()) writeLocked();
}

void UserDefaults::removeObjectForKey(std::string_view key) {
  std::lock_guard lock(mutex_);
  // Removing an absent key changes nothing: no dirty flag, no write.
  if (!values_->objectForKey(key)) return;
  noteChangeLocked(key);
  values_->removeObjectForKey(Value(key));
  dirty_ = true;
  if (togethers_.empty()) writeLocked();
}

bool UserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  // True when nothing is pending; false while a Together is open or the write fails.
  return !dirty_ || (togethers_.empty() && writeLocked());
}

void UserDefaults::noteChangeLocked(std::string_view key) {
  const auto thread = std::this_thread::get_id();
  for (Together* t : togethers_) {
    // Another thread's change cannot be undone by this scope, so it only keeps the store dirty
    // after a rollback.
    if (t->thread_ != thread) {
      t->othersChanged_ = true;
    } else if (t->before_.find(key) == t->before_.end()) {
      // Values are immutable deep copies: keeping the value is enough to put it back.
      t->before_.emplace(std::string(key), values_->valueForKey(key));
    }
  }
}

// Records the count of uncaught exceptions so the destructor can tell unwinding from a normal
// close.
UserDefaults::Together::Together(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults)),
      thread_(std::this_thread::get_id()),
      exceptions_(std::uncaught_exceptions()) {
  std::lock_guard lock(defaults_->mutex_);
  defaults_->togethers_.push_back(this);
  dirtyBefore_ = defaults_->dirty_;
}

UserDefaults::Together::~Together() {
  std::lock_guard lock(defaults_->mutex_);
  std::erase(defaults_->togethers_, this);
  if (std::uncaught_exceptions() > exceptions_) {
    // Unwinding: the body stopped half-way, and none of its thread's changes may be kept. Putting them
    // back is a change to the enclosing Togethers of this thread too.
    for (const auto& [key, value] : before_) {
      defaults_->noteChangeLocked(key);
      if (value.isNil()) {
        defaults_->values_->removeObjectForKey(Value(key));
      } else {
        defaults_->values_->setObject(value, Value(key));
      }
    }
    // The rolled-back store stays dirty when it was dirty before or another thread changed it
    // meanwhile.
    defaults_->dirty_ = dirtyBefore_ || othersChanged_;
    return;
  }
  // Only the last Together to close writes; a nested one closing leaves the write to the outer
  // one.
  if (defaults_->togethers_.empty() && defaults_->dirty_) defaults_->writeLocked();
}

bool UserDefaults::writesHeld() const {
  std::lock_guard lock(mutex_);
  return !togethers_.empty();
}

std::shared_ptr<Dictionary> UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return values_->copy();
}

bool UserDefaults::keepDamagedFileLocked() {
  if (!files::exists(path_)) {
    damaged_ = false;
    return true;
  }
  // "<name>.damaged", or the first free "<name>.damaged-<n>": an earlier copy is never replaced.
  ErrorPtr error;
  // Tries at most kMaxDamagedCopies names, skipping those already taken; a failed copy stops the
  // search.
  for (int n = 1; n <= kMaxDamagedCopies; ++n) {
    std::string aside = path_ + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
    if (files::exists(aside)) continue;
    if (auto copied = files::copy(path_, aside); !copied) {
      error = copied.error();
      break;
    }
    log(LogLevel::Warning, "user defaults: kept the damaged " + path_ + " as " + aside);
    damaged_ = false;
    return true;
  }
  log(LogLevel::Error, "user defaults: cannot keep a copy of the damaged " + path_ +
                           (error ? ": " + error->localizedDescription() : std::string(": too many copies")) +
                           "; it is not replaced");
  return false;
}

bool UserDefaults::writeLocked() {
  // Order matters: a retired store writes nothing, and a damaged file is kept aside before it is
  // replaced.
  if (retired_) return false;
  if (damaged_ && !keepDamagedFileLocked()) return false;
  auto bytes = plist::writeBinary(Value(values_));
  if (!bytes) {
    log(LogLevel::Error, "user defaults: cannot encode: " + bytes.errorDescription());
    return false;
  }
  std::string folder = files::stringByDeletingLastPathComponent(path_);
  if (!folder.empty()) {
    if (auto made = files::createDirectory(folder, true); !made) {
      log(LogLevel::Error, "user defaults: " + made.errorDescription());
      return false;
    }
  }
  if (auto written = files::writeAtomically(path_, *bytes); !written) {
    log(LogLevel::Error, "user defaults: " + written.errorDescription());
    return false;
  }
  // dirty_ is cleared only after a successful write, so a failed one is retried by the next change
  // or synchronize.
  dirty_ = false;
  return true;
}

}  // namespace base
