#pragma once
// HCGuarded<T>: a value read and written under its own lock, for the fields of a request that other
// threads read while the request runs (what the request's caller set, what the response filled in).
// get() hands out a copy, set() replaces the value, with() runs a function on the value while the
// lock is held (for a read of one member, or a change of several at once). Copying a guarded value
// copies the value under both locks' turn, so a struct of settings is copied in one assignment.

#include <mutex>
#include <utility>

#include "platform/base/field_lock.h"

template <class T>
class HCGuarded {
 public:
  HCGuarded() = default;
  explicit HCGuarded(T value) : value_(std::move(value)) {}
  HCGuarded(const HCGuarded& other) : value_(other.get()) {}
  HCGuarded& operator=(const HCGuarded& other) {
    if (this != &other) set(other.get());
    return *this;
  }

  T get() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }
  // Runs fn(value) under the lock and answers what it answers. fn must not take the same lock again.
  template <class F>
  decltype(auto) with(F&& fn) const {
    std::lock_guard lock(mu_);
    return std::forward<F>(fn)(value_);
  }
  template <class F>
  decltype(auto) with(F&& fn) {
    std::lock_guard lock(mu_);
    return std::forward<F>(fn)(value_);
  }
  // One member, copied out under the lock.
  template <class M>
  M get(M T::*member) const {
    std::lock_guard lock(mu_);
    return value_.*member;
  }
  template <class M, class V>
  void set(M T::*member, V&& value) {
    std::lock_guard lock(mu_);
    value_.*member = std::forward<V>(value);
  }

 private:
  mutable base::FieldLock mu_;
  T value_{};
};
