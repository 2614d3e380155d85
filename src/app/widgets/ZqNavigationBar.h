#pragma once
// ZqNavigationBar: a title bar that draws itself instead of using buttons: background, an optional
// back chevron, a title with an optional icon, left and right texts or icons, and a bottom hairline.
// Taps are told by position: x < 44 tag 0 (back), 50 < x < 80 tag 3, the right text or icon tag 1,
// the title area (100 < x < screen width - 100) tag 2.
//
// Value setters keep the new value and ask for a redraw. The delegate is held weakly. Main thread
// only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "src/app/widgets/ZQView.h"

class ZqNavigationBar;

class ZqNavigationBarDelegate {
 public:
  virtual ~ZqNavigationBarDelegate() = default;
  virtual void onClick(ZqNavigationBar& /*bar*/, int /*tag*/) {}
};

class ZqNavigationBar : public ZQView {
 public:
  explicit ZqNavigationBar(ui::Rect frame = {});
  static std::shared_ptr<ZqNavigationBar> create(ui::Rect frame = {}) {
    return std::make_shared<ZqNavigationBar>(frame);
  }

  void setBackgroundWithColor(ui::Color color);
  void setTitle(const std::optional<std::string>& title);
  // The name of the package image shown beside the title.
  void setImage(const std::optional<std::string>& name);
  void setTitleColor(ui::Color color);
  void setLeftButton(const std::optional<std::string>& text);
  void setLeftButtonColor(std::optional<ui::Color> color);
  void setLeftButtonImage(const std::optional<std::string>& name);
  void setRightButton(const std::optional<std::string>& text);
  void setRightButtonColor(ui::Color color);
  void setRightButtonImage(const std::optional<std::string>& name);
  void setBackButtonColor(ui::Color color);
  // Both redraw unless the old and the new value are both false.
  void setBackVisible(bool visible);
  void setLineVisible(bool visible);
  void showAdd() {}

  std::shared_ptr<ZqNavigationBarDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ZqNavigationBarDelegate> d) { delegate_ = std::move(d); }

  void drawRect(ui::Context& ctx, const ui::Rect& rect) override;
  void touchesBegan(const std::vector<ui::Touch>& touches) override;

 private:
  bool _isVisible = false;
  bool _isLineVisible = true;
  ui::Color _bgColor;
  ui::Color _backColor = ui::Color::redColor();
  ui::Color _titleColor;
  std::optional<ui::Color> _leftTextColor;
  ui::Color _rightTextColor;
  std::optional<std::string> _bgImage;  // no setter: kept for drawing
  std::optional<std::string> _title, _imageStr;
  std::optional<std::string> _leftText, _leftImageStr;
  std::optional<std::string> _rightText, _rigImageStr;
  std::weak_ptr<ZqNavigationBarDelegate> delegate_;
};
