#pragma once
// base::ErrorOr<T>: the result of an internal call that can fail, either a T or the base::Error that
// says why. It is [[nodiscard]]: a result nobody looks at is a compile warning.
//
//   base::ErrorOr<Data> read(const std::string& path);
//
//   auto data = files::read(path);
//   if (!data) return data.error();           // an ErrorPtr converts to any ErrorOr
//   use(*data);
//
// BASE_TRY(expr) unwraps a result inside a function that itself returns an ErrorOr: the value when
// there is one, otherwise the error is returned from the enclosing function at once.
//
//   base::ErrorOr<Settings> load(const std::string& path) {
//     Data bytes = BASE_TRY(files::read(path));
//     Value tree = BASE_TRY(plist::read(bytes));
//     ...
//   }
//
// ErrorOr<void> is the result of a call that returns nothing but may fail; `return {};` is success.
// An error is never null: constructing a result from a null ErrorPtr is a programming error and
// aborts. A shared_ptr<Error> is always the error, even for an ErrorOr<Value> (a Value could hold
// an Error object, but as a result it means failure).
//
// The app-facing calls keep the platform's out-parameter form (`base::ErrorPtr* error`);
// reportTo() bridges a result to it.

#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/base/error.h"

namespace base {

template <class T>
class [[nodiscard]] ErrorOr {
  static_assert(!std::is_reference_v<T>, "ErrorOr holds values");
  static_assert(!std::is_same_v<std::decay_t<T>, ErrorPtr>, "an ErrorPtr is always the error");

 public:
  using ValueType = T;

  // Success. Anything T can be made from, except an error.
  template <class U = T>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, ErrorPtr> &&
           !std::is_same_v<std::decay_t<U>, ErrorOr>) ErrorOr(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT: implicit
  // Failure.
  ErrorOr(ErrorPtr error) : state_(std::in_place_index<1>, std::move(error)) {  // NOLINT: implicit
    if (!std::get<1>(state_)) std::abort();
  }

  bool hasValue() const { return state_.index() == 0; }
  bool isError() const { return state_.index() == 1; }
  explicit operator bool() const { return hasValue(); }

  // The value; calling these on an error aborts (std::get throws, and nothing may throw here).
  T& value() & { return *checked(); }
  const T& value() const& { return *checked(); }
  T&& value() && { return std::move(*checked()); }
  T releaseValue() { return std::move(*checked()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*checked()); }
  T* operator->() { return checked(); }
  const T* operator->() const { return checked(); }

  template <class U>
  T valueOr(U&& fallback) const& {
    return hasValue() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
  }

  // The error; null on success.
  ErrorPtr error() const { return isError() ? std::get<1>(state_) : nullptr; }
  // The error's localized description ("" on success): for messages and failing tests.
  std::string errorDescription() const {
    return isError() ? std::get<1>(state_)->localizedDescription() : "";
  }
  ErrorPtr releaseError() { return isError() ? std::move(std::get<1>(state_)) : nullptr; }

  // The value as an optional; the error goes to the caller's out-parameter (when given).
  std::optional<T> reportTo(ErrorPtr* out) && {
    if (hasValue()) return std::move(std::get<0>(state_));
    if (out) *out = std::get<1>(state_);
    return std::nullopt;
  }

 private:
  T* checked() {
    if (!hasValue()) std::abort();
    return &std::get<0>(state_);
  }
  const T* checked() const {
    if (!hasValue()) std::abort();
    return &std::get<0>(state_);
  }

  std::variant<T, ErrorPtr> state_;
};

template <>
class [[nodiscard]] ErrorOr<void> {
 public:
  using ValueType = void;

  ErrorOr() = default;                                  // success
  ErrorOr(ErrorPtr error) : error_(std::move(error)) {  // NOLINT: implicit
    if (!error_) std::abort();
  }

  bool hasValue() const { return !error_; }
  bool isError() const { return error_ != nullptr; }
  explicit operator bool() const { return hasValue(); }
  void value() const {
    if (error_) std::abort();
  }
  void releaseValue() const { value(); }

  ErrorPtr error() const { return error_; }
  std::string errorDescription() const { return error_ ? error_->localizedDescription() : ""; }
  ErrorPtr releaseError() { return std::move(error_); }

  // True on success; the error goes to the caller's out-parameter (when given).
  bool reportTo(ErrorPtr* out) && {
    if (error_ && out) *out = error_;
    return !error_;
  }

 private:
  ErrorPtr error_;
};

}  // namespace base

// Evaluates `expr` (an ErrorOr); returns its error from the enclosing function, which must return
// an ErrorOr, or gives its value. A GNU statement expression: GCC and Clang both have it.
#define BASE_TRY(expr)                                                      \
  ({                                                                        \
    auto _base_try_result = (expr);                                         \
    if (_base_try_result.isError()) return _base_try_result.releaseError(); \
    std::move(_base_try_result).releaseValue();                             \
  })
