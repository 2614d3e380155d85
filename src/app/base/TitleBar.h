#pragma once
// The title bar the base screen uses. Until the app's title bar widget is part of the build, a
// small stand-in with the same calls serves: three tappable parts (middle tag 0, left tag 1, right
// tag 2) showing texts, and a delegate (held weakly) that hears the taps as onClick(bar, tag) on
// the main thread.

#include <memory>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/view.h"

class ShellNavBar;

class ShellNavBarDelegate {
 public:
  virtual ~ShellNavBarDelegate() = default;
  virtual void onClick(ShellNavBar& /*bar*/, int /*tag*/) {}
};

class ShellNavBar : public ui::View {
 public:
  explicit ShellNavBar(ui::Rect frame);

  void setMiddleTitle(const std::string& title);
  void setLeftTitle(const std::string& title);
  void setRightTitle(const std::string& title);
  void setDelegate(std::weak_ptr<ShellNavBarDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<ShellNavBarDelegate> delegate() const { return delegate_.lock(); }

  void layoutSubviews() override;

 private:
  std::shared_ptr<ui::Button> mid_, lef_, rig_;
  std::weak_ptr<ShellNavBarDelegate> delegate_;
};

using TitleBar = ShellNavBar;
using TitleBarDelegate = ShellNavBarDelegate;
