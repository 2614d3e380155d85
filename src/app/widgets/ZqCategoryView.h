#pragma once
// ZqCategoryView: a self-drawn segment bar: a rounded rectangle inset by the content offset, divided
// into equal segments, one per title; the selected segment is filled with the selected background
// colour and titled in the selected text colour. A tap selects the segment under it and tells the
// delegate. Colours are hex texts (ZQColor). Titles are labels added while drawing; every drawing
// replaces the previous ones.
//
// The delegate is held weakly. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/app/widgets/ZQView.h"

class ZqCategoryViewDelegate {
 public:
  virtual ~ZqCategoryViewDelegate() = default;
  virtual void selectItem(int index) = 0;
};

class ZqCategoryView : public ZQView {
 public:
  explicit ZqCategoryView(ui::Rect frame = {});
  static std::shared_ptr<ZqCategoryView> create(ui::Rect frame = {}) {
    return std::make_shared<ZqCategoryView>(frame);
  }

  void setData(const std::vector<std::string>& titles);
  // Selects a segment without telling the delegate.
  void setSelectItem(int index);
  void setContentOffset(ui::Point offset);
  void setSeletTextColor(const std::string& color);
  void setNormalTextColor(const std::string& color);
  void setSeletBackgroundColor(const std::string& color);
  void setNormalBackgroundColor(const std::string& color);
  // Kept for callers; they change nothing.
  void hasBounds(bool, const std::string&, double) {}
  void hasRadius(bool, double) {}

  int selectedIndex() const { return _index; }
  const std::vector<std::string>& titles() const { return _titles; }
  std::shared_ptr<ZqCategoryViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ZqCategoryViewDelegate> d) { delegate_ = std::move(d); }

  void drawRect(ui::Context& ctx, const ui::Rect& rect) override;
  void touchesBegan(const std::vector<ui::Touch>& touches) override;

 private:
  void initData();
  // Replaces a colour text; when it changed, drops the labels and redraws.
  void replaceColor(std::string& slot, const std::string& color);

  ui::Point _offset;
  bool _isHasBound = true;
  bool _isHasRadius = true;
  double _width = 1.0;
  double _radius = 5.0;
  std::string _lineColor, _selectTextColor, _normalTextColor, _selectBgColor, _normalBgColor;
  std::vector<std::string> _titles;
  int _index = 0;
  std::weak_ptr<ZqCategoryViewDelegate> delegate_;
};
