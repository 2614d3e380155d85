#pragma once
// ZQButton: a raised button drawn in two colours: at rest the top colour's face (a rounded rectangle
// with the layer's corner radius) sits on a 3-point strip of the bottom colour; while a finger is
// down only the bottom colour shows. Without a top colour the button is flat. Main thread only.

#include <memory>
#include <optional>

#include "platform/ui/button.h"

class ZQButton : public ui::Button {
 public:
  explicit ZQButton(ui::Rect frame = {});
  static std::shared_ptr<ZQButton> create(ui::Rect frame = {}) { return std::make_shared<ZQButton>(frame); }

  // Replaces both colours; asks for no redraw of its own.
  void setTopColor(std::optional<ui::Color> top, std::optional<ui::Color> bottom);
  std::optional<ui::Color> topColor() const { return _topColor; }
  std::optional<ui::Color> bottomColor() const { return _bottomColor; }
  bool isTouched() const { return isTouch; }

  void drawRect(ui::Context& ctx, const ui::Rect& rect) override;

 private:
  void touchIn();
  void touchUp();

  std::optional<ui::Color> _topColor;
  std::optional<ui::Color> _bottomColor;
  bool isTouch = false;
};
