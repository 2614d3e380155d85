#pragma once
// An object whose end runs a change, for tests of containers whose member's end changes the
// container itself (header only: a program built apart from the test support library uses it too).

#include <functional>
#include <string>
#include <utility>

#include "platform/base/value.h"

namespace testsupport {

class ChangesOnEnd final : public base::Object {
 public:
  explicit ChangesOnEnd(std::function<void()> change) : change_(std::move(change)) {}
  ~ChangesOnEnd() override { change_(); }
  std::string className() const override { return "ChangesOnEnd"; }

 private:
  std::function<void()> change_;
};

}  // namespace testsupport
