#pragma once
// base::UserDefaults: the app's small persistent settings (tokens, flags, last values), a dictionary
// of property-list values kept in the sandbox at Library/Preferences/<bundle identifier>.plist as a
// binary property list.
//
// The file is read on first use. Every change is written at once (atomically: the file holds the
// old or the new dictionary, never a part), so nothing is lost when the process ends, however it
// ends; synchronize() retries a write that failed. Changes that stand or fall together (an answer's
// wait ended and what the answer earned) are made under a Together and written in one write when it
// ends: a process ended meanwhile leaves the file with none of them. A file that cannot be read back
// (damaged, or not readable) is never lost: the first write copies it aside as "<file>.damaged" (or
// ".damaged-<n>" when that name is taken) with a log line, and writes nothing when the copy cannot be made.
// Values are stored as immutable deep copies, so a caller changing its mutable collection later does not
// change the default.
//
// Thread-safe: any thread may read and write.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/collections.h"

namespace base {

class UserDefaults {
 public:
  // Reads the file at `path` (a missing file is an empty dictionary).
  explicit UserDefaults(std::string path);

  static std::shared_ptr<UserDefaults> standardUserDefaults();
  // Test hook: writes out and drops the standard defaults; the next standardUserDefaults() reads
  // the file again, as a restarted process would. The dropped instance writes nothing more (changes a
  // Together holds then are lost, as a process ended then loses them).
  static void resetStandardUserDefaults();

  // nil when absent.
  Value objectForKey(std::string_view key) const;
  // A string's text, or a number's description; nothing otherwise.
  std::optional<std::string> stringForKey(std::string_view key) const;
  // Numbers and strings read by the platform's number rules; 0 / NO otherwise.
  long long integerForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  std::optional<Data> dataForKey(std::string_view key) const;
  std::shared_ptr<Array> arrayForKey(std::string_view key) const;
  std::shared_ptr<Dictionary> dictionaryForKey(std::string_view key) const;

  // Stores a property-list value; nil removes the key. Anything else, or a key that is not UTF-8,
  // raises NSInvalidArgumentException (base::Exception) and changes nothing.
  void setObject(const Value& value, std::string_view key);
  void removeObjectForKey(std::string_view key);
  // Writes pending changes; true when the file is up to date.
  bool synchronize();
  // Whether a Together holds this instance's writes now.
  bool writesHeld() const;
  // A read-only snapshot of every key.
  std::shared_ptr<Dictionary> dictionaryRepresentation() const;

  const std::string& path() const { return path_; }

  // While one lives, the changes of any thread are kept in memory (read back as usual) and written in
  // one write when the last Together of these defaults ends; synchronize() writes nothing meanwhile
  // and says whether the file is up to date. What must be on file before something is written
  // elsewhere (an answer's wait before the record a kit leaves on a pasteboard) is not changed under
  // one: writesHeld() tells.
  // A Together is all or nothing: one that ends by an exception (its body threw half-way) puts back
  // each key its own thread changed while it lived as it was before that thread's first change, in
  // memory as on file, so nothing of it is written then or later; an enclosing Together goes on with
  // its own changes. What another thread set meanwhile is not its change and stays.
  class Together {
   public:
    explicit Together(std::shared_ptr<UserDefaults> defaults);
    ~Together();
    Together(const Together&) = delete;
    Together& operator=(const Together&) = delete;

   private:
    friend class UserDefaults;
    std::shared_ptr<UserDefaults> defaults_;
    std::thread::id thread_;  // the thread it began on: only its changes are its own
    // Each key its thread changed, as it was before the first change (nil: absent), guarded by the
    // defaults' mutex_.
    std::map<std::string, Value, std::less<>> before_;
    bool dirtyBefore_ = false;
    bool othersChanged_ = false;  // another thread changed a key while it lived
    int exceptions_ = 0;          // std::uncaught_exceptions() when it began
  };

 private:
  bool writeLocked();
  // Before `key` changes: the living Togethers of this thread keep its value, unless they have it.
  void noteChangeLocked(std::string_view key);
  bool keepDamagedFileLocked();

  static constexpr int kMaxDamagedCopies = 100;

  std::string path_;
  mutable std::mutex mutex_;
  std::shared_ptr<Dictionary> values_;  // mutable, guarded by mutex_
  bool dirty_ = false;
  bool damaged_ = false;  // the file at path_ could not be read and has no copy aside yet
  // The living Togethers, guarded by mutex_: their changes wait for the last one's end.
  std::vector<Together*> togethers_;
  bool retired_ = false;  // dropped by resetStandardUserDefaults: writes nothing more
};

}  // namespace base
