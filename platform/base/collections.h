#pragma once
// The collection class cluster: base::Array and base::Dictionary are interfaces; the platform's own
// implementations (made by Array::create / Dictionary::create) keep insertion order, and other
// libraries (the JSON codec) implement the same interfaces.
//
// Copy semantics are the platform's: copy() of a read-only collection is the collection itself;
// copy() of a mutable one is a new read-only collection; mutableCopy() is always a new mutable one.
// Misuse raises base::Exception with the platform's names ("NSRangeException", ...).
//
// No locking: a mutable collection must not be changed from two threads at once; read-only ones may
// be read from any number of threads.

#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/value.h"

namespace base {

inline constexpr size_t kNotFound = static_cast<size_t>(-1);

// A non-owning reference to a callable, cheap to pass through a virtual call.
template <class Sig>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, FunctionRef>)
  FunctionRef(F&& f) noexcept  // NOLINT: implicit on purpose
      : obj_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

// Raised when a collection changes while it is being enumerated.
[[noreturn]] void throwMutatedWhileEnumerating(const Object& collection);

class Dictionary;
// For tests of the placement: the index slots that finding each key of a platform dictionary once
// examines, summed (what placing the keys cost); 0 for a dictionary of another kind.
size_t probeCountForTesting(const Dictionary& dictionary);

// Whether two collections hold equal members (isEqual), at the cost of what they store: a part met
// again (shared by both, or reached by several paths) is compared once.
bool collectionsEqual(const Array& a, const Array& b);
bool collectionsEqual(const Dictionary& a, const Dictionary& b);

class Array : public Object {
 public:
  // A new platform array: mutable unless said otherwise. (No single-bool overload: a braced
  // one-element list would bind to it.)
  static std::shared_ptr<Array> create();
  static std::shared_ptr<Array> createEmpty(bool isMutable);
  static std::shared_ptr<Array> create(std::vector<Value> objects, bool isMutable = true);
  static std::shared_ptr<Array> create(std::initializer_list<Value> objects, bool isMutable = true);

  virtual size_t count() const = 0;
  // NSRangeException when index >= count.
  virtual const Value& objectAtIndex(size_t index) const = 0;
  virtual bool isMutable() const = 0;
  // Changes with every mutation; enumeration watches it.
  virtual unsigned long mutations() const { return 0; }

  // Primitive mutators; read-only arrays raise "mutating method sent to immutable object".
  virtual void insertObject(const Value& object, size_t index);
  virtual void removeObjectAtIndex(size_t index);
  virtual void replaceObjectAtIndex(size_t index, const Value& object);

  virtual std::shared_ptr<Array> copy() const;
  virtual std::shared_ptr<Array> mutableCopy() const;

  // Built on the primitives.
  void addObject(const Value& object) { insertObject(object, count()); }
  void addObjectsFromArray(const Array& other);
  void removeLastObject();
  void removeAllObjects();
  void removeObject(const Value& object);  // every equal element
  const Value& firstObject() const { return count() ? objectAtIndex(0) : Value::nil(); }
  const Value& lastObject() const { return count() ? objectAtIndex(count() - 1) : Value::nil(); }
  size_t indexOfObject(const Value& object) const;
  bool containsObject(const Value& object) const { return indexOfObject(object) != kNotFound; }
  std::vector<Value> toVector() const;
  // "a, b, c" joined by the separator, elements by their description.
  std::string componentsJoinedByString(std::string_view separator) const;

  // Fast enumeration. Each element is handed over as a copy, which stays valid whatever the loop
  // does to the array; a mutation during the walk raises NSGenericException at the next step.
  class Iterator {
   public:
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    Iterator(const Array* a, size_t i) : a_(a), i_(i), mutations_(a ? a->mutations() : 0) {}
    Value operator*() const;
    Iterator& operator++();
    bool operator==(const Iterator& o) const { return i_ == o.i_; }

   private:
    const Array* a_;
    size_t i_;
    unsigned long mutations_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, count()); }

  std::string className() const override { return isMutable() ? "MutableArray" : "Array"; }
  std::string description() const override;
  // Indented form used when nested inside another collection's description.
  std::string descriptionWithIndent(int level) const;
  bool isEqual(const Object& other) const override;
  size_t hash() const override { return count(); }

 protected:
  // Raises the platform's exceptions with this class's name in the text.
  [[noreturn]] void raiseImmutable(const char* selector) const;
  [[noreturn]] void raiseBeyondBounds(const char* selector, size_t index, size_t bound) const;
};

class Dictionary : public Object {
 public:
  using Visitor = FunctionRef<bool(const Value& key, const Value& object)>;

  static std::shared_ptr<Dictionary> create();
  static std::shared_ptr<Dictionary> createEmpty(bool isMutable);
  static std::shared_ptr<Dictionary> create(std::vector<std::pair<Value, Value>> pairs, bool isMutable = true);
  static std::shared_ptr<Dictionary> create(std::initializer_list<std::pair<Value, Value>> pairs,
                                            bool isMutable = true);
  // The same with a placement that serves every table of one read (see KeysPlacement): what it
  // works out about collections nothing can change is kept for the next. The values must live as
  // long as the placement.
  static std::shared_ptr<Dictionary> create(std::vector<std::pair<Value, Value>> pairs, bool isMutable,
                                            KeysPlacement& placement);

  virtual size_t count() const = 0;
  // The object for an equal key, or null.
  virtual const Value* objectForKey(const Value& key) const = 0;
  // Lookup by string key without making a Value.
  virtual const Value* objectForKey(std::string_view key) const = 0;
  // The object for a key whose placementHash is `placement`, a stored key matched by `same` (which
  // agrees with isEqual): for a caller that places and compares many keys at once and keeps what
  // it learns from one to the next. By default, objectForKey(key).
  virtual const Value* objectForPlacedKey(const Value& key, size_t placement,
                                          FunctionRef<bool(const Value& stored)> same) const;
  const Value* objectForKey(const char* key) const { return objectForKey(std::string_view(key)); }
  const Value* objectForKey(const std::string& key) const { return objectForKey(std::string_view(key)); }
  // Visits the pairs in the dictionary's own order until the visitor answers false. A mutable
  // dictionary hands the visitor copies, which stay valid whatever it does to the dictionary, and a
  // change made by the visitor ends the walk with NSGenericException.
  virtual void enumerate(Visitor visit) const = 0;
  virtual bool isMutable() const = 0;
  virtual unsigned long mutations() const { return 0; }

  // Read-only dictionaries raise "mutating method sent to immutable object". A nil key or object
  // raises NSInvalidArgumentException.
  virtual void setObject(const Value& object, const Value& key);
  virtual void removeObjectForKey(const Value& key);

  virtual std::shared_ptr<Dictionary> copy() const;
  virtual std::shared_ptr<Dictionary> mutableCopy() const;

  // Enumerates with the mutation check; the callable may return void or bool (false stops).
  template <class F>
  void forEach(F&& f) const {
    unsigned long before = mutations();
    enumerate([&](const Value& k, const Value& v) {
      if constexpr (std::is_void_v<decltype(f(k, v))>) {
        f(k, v);
        if (mutations() != before) throwMutatedWhileEnumerating(*this);
        return true;
      } else {
        bool go = f(k, v);
        if (mutations() != before) throwMutatedWhileEnumerating(*this);
        return go;
      }
    });
  }

  // The object for a key, or nil.
  const Value& valueForKey(std::string_view key) const {
    const Value* v = objectForKey(key);
    return v ? *v : Value::nil();
  }
  std::vector<Value> allKeys() const;
  std::vector<Value> allValues() const;
  void removeAllObjects();
  void addEntriesFromDictionary(const Dictionary& other);

  std::string className() const override { return isMutable() ? "MutableDictionary" : "Dictionary"; }
  std::string description() const override;
  std::string descriptionWithIndent(int level) const;
  bool isEqual(const Object& other) const override;
  size_t hash() const override { return count(); }

 protected:
  [[noreturn]] void raiseImmutable(const char* selector) const;
};

}  // namespace base
