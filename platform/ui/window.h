#pragma once
// ui::Window: the root of a view tree shown on the screen. A window is hidden until
// makeKeyAndVisible(); visible windows are listed (allWindows(), by level, then by showing order) and
// take part in the display pass and the test driver's touches. The window owns its root view
// controller, whose view fills the window and which gets the appearance callbacks when the window
// shows it. Main thread only.

#include <memory>
#include <vector>

#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace ui {

inline constexpr double kWindowLevelNormal = 0;
inline constexpr double kWindowLevelAlert = 2000;
inline constexpr double kWindowLevelStatusBar = 1000;

class Window : public View {
 public:
  // A window as large as the screen.
  Window();
  explicit Window(Rect frame);
  static std::shared_ptr<Window> create() { return std::make_shared<Window>(); }
  ~Window() override;

  const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
  void setRootViewController(std::shared_ptr<ViewController> vc);
  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  double windowLevel() const { return level_; }
  void setWindowLevel(double level) { level_ = level; }
  void setHidden(bool hidden) override;

  // The visible windows, lowest level first; the key window is the last one made key.
  static std::vector<std::shared_ptr<Window>> allWindows();
  static std::shared_ptr<Window> keyWindow();

 private:
  std::shared_ptr<ViewController> root_;
  double level_ = kWindowLevelNormal;
};

}  // namespace ui
