#pragma once
// ZQNavBar: the 44-point title bar of every pushed screen (the base screen puts it at (0, 20, screen
// width, 44)). It has three tappable parts, each a button showing a text or an image: the middle
// (tag 0), the left (tag 1: the back part, in the icon font, so the back glyph U+E606 shows an
// arrow) and the right (tag 2). A tap reaches the delegate as onClick(bar, tag).
//
// Layout uses the screen width W (ZQUtil::getWidth()), not the bar's own width: every part is
// topNap from the top and 44 - 2 x topNap high; a text part is as wide as its text measured at the
// part's font size within W - 120 (the middle one 8 points wider), an image part as wide as the
// image at that height. Left parts start at x 10, right parts end 10 before W, the middle is centred.
//
// The bar owns its buttons; the delegate is held weakly. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/view.h"

class ZQNavBar;

class ZQNavBarDelegate {
 public:
  virtual ~ZQNavBarDelegate() = default;
  // tag: 0 the middle part, 1 the left part, 2 the right part.
  virtual void onClick(ZQNavBar& /*bar*/, int /*tag*/) {}
};

class ZQNavBar : public ui::View {
 public:
  static constexpr int kMiddleTag = 0, kLeftTag = 1, kRightTag = 2;

  explicit ZQNavBar(ui::Rect frame = {});
  static std::shared_ptr<ZQNavBar> create(ui::Rect frame = {}) { return std::make_shared<ZQNavBar>(frame); }

  // The text of a part (a missing text is kept as ""), laid out as a text part.
  void setMiddleTitle(const std::optional<std::string>& title);
  void setLeftTitle(const std::optional<std::string>& title);
  void setRightTitle(const std::optional<std::string>& title);
  // The background image of a part, by package image name. A missing name changes nothing; a name
  // that names no image clears the part's background colour. A part without a text takes the image's
  // frame; a part with a text keeps its frame and shows the image stretched behind the text.
  void setMiddleImage(const std::optional<std::string>& name);
  void setLeftImage(const std::optional<std::string>& name);
  void setRightImage(const std::optional<std::string>& name);
  // The title colour of a part as hex text; a missing text changes nothing.
  void setMidTitleColor(const std::optional<std::string>& color);
  void setLefTitleColor(const std::optional<std::string>& color);
  void setRigTitleColor(const std::optional<std::string>& color);
  // The title setter, then the image setter of the same part.
  void setMiddleTitle(const std::optional<std::string>& title, const std::optional<std::string>& bg);
  void setLeftTitle(const std::optional<std::string>& title, const std::optional<std::string>& bg);
  void setRightTitle(const std::optional<std::string>& title, const std::optional<std::string>& bg);

  std::shared_ptr<ZQNavBarDelegate> delegate() const { return _delegate.lock(); }
  void setDelegate(std::weak_ptr<ZQNavBarDelegate> delegate) { _delegate = std::move(delegate); }

  const std::shared_ptr<ui::Button>& middleView() const { return _midView; }
  const std::shared_ptr<ui::Button>& leftView() const { return _lefView; }
  const std::shared_ptr<ui::Button>& rightView() const { return _rigView; }

  float topNap = 4.0f;
  float midSize = 18.0f;
  float lefSize = 18.0f;
  float rigSize = 18.0f;

 private:
  enum class Part { Middle, Left, Right };
  struct PartRefs {
    std::optional<std::string>& title;
    std::optional<std::string>& image;
    std::shared_ptr<ui::Button>& button;
    float size;
  };
  PartRefs part(Part p);
  void initMidView();
  void initRigView();
  void initLefView();
  void initPart(Part p);
  ui::Rect frameFor(Part p, double width) const;
  void setTitle(Part p, const std::optional<std::string>& title);
  void setImage(Part p, const std::optional<std::string>& name);
  void setTitleColor(Part p, const std::optional<std::string>& color);
  // The buttons' target.
  void onClick(ui::Control& sender);

  std::optional<std::string> _midTitle, _midImage;
  std::optional<std::string> _rigTitle, _lefTitle;
  std::optional<std::string> _rigImage, _lefImage;
  std::shared_ptr<ui::Button> _midView, _rigView, _lefView;
  std::weak_ptr<ZQNavBarDelegate> _delegate;
};
