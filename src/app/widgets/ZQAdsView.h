#pragma once
// ZQAdsView: the auto-scrolling banner: a row of full-width pages (package images, or images loaded
// from "http://" URLs through the image cache with "defaultbg.png" as placeholder), a page indicator
// and an optional title label. Every 2.0 s it slides one page on (or back, after the user swiped
// backwards) and wraps around without a visible jump: the page list is extended with a copy of the
// last entry in front and of the first entry behind, and the banner jumps between a copy and its
// original without animation. A tap on a page reports the page's index in the extended list (1 ... n
// for the entries given) to the delegate.
//
// The banner owns its scroll view, indicator and labels; the delegate is held weakly; the timer holds
// the banner weakly and stops with it. Main thread only (images from URLs arrive later on the main
// thread).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/timer.h"
#include "platform/ui/label.h"
#include "platform/ui/page_control.h"
#include "platform/ui/scroll_view.h"

class ZQAdsView;

class ZQAdsViewDelegate {
 public:
  virtual ~ZQAdsViewDelegate() = default;
  // index: 1 ... n for the page of the entry given at position index - 1.
  virtual void ZqAdsView(ZQAdsView& /*banner*/, int /*index*/) {}
};

class ZQAdsView : public ui::View, public ui::ScrollViewDelegate {
 public:
  static constexpr double kInterval = 2.0;
  static constexpr int kStripTag = 1234;

  explicit ZQAdsView(ui::Rect frame = {});
  ~ZQAdsView() override;
  static std::shared_ptr<ZQAdsView> create(ui::Rect frame = {}) { return std::make_shared<ZQAdsView>(frame); }
  // A banner with its pages built at once.
  static std::shared_ptr<ZQAdsView> create(ui::Rect frame, const std::vector<std::string>& images,
                                           const std::optional<std::vector<std::string>>& titles);

  // (Re)builds the pages from the entries and the titles (one per entry, or none) and starts the timer.
  // The banner must be owned by a shared_ptr.
  void setData(const std::vector<std::string>& images, const std::optional<std::vector<std::string>>& titles);
  // Indicator position: 0 centre, 1 left, anything else right.
  void setAlign(int align);
  void setTextVisible(bool visible);
  void start();
  void stop();

  std::shared_ptr<ZQAdsViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ZQAdsViewDelegate> d) { delegate_ = std::move(d); }

  // ---- Read-outs for the owner and tests
  const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<ui::PageControl>& pageControl() const { return pageControl_; }
  const std::shared_ptr<ui::Label>& noteTitle() const { return noteTitle_; }
  const std::vector<std::string>& imageArray() const { return imageArray_; }
  int currentPageIndex() const { return currentPageIndex_; }
  bool isBack() const { return isBack_; }
  bool isRunning() const { return timer_ && timer_->isValid(); }

  // ---- ScrollViewDelegate
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

 private:
  void autoScroll();
  // The banner's own subview with kStripTag.
  std::shared_ptr<ui::View> strip() const;
  void onClick(int tag);
  std::shared_ptr<ZQAdsView> self() { return std::static_pointer_cast<ZQAdsView>(shared_from_this()); }

  std::shared_ptr<base::Timer> timer_;
  ui::Rect viewSize_;
  std::shared_ptr<ui::ScrollView> scrollView_;
  std::shared_ptr<ui::PageControl> pageControl_;
  std::shared_ptr<ui::Label> noteTitle_;
  std::vector<std::string> imageArray_;
  std::optional<std::vector<std::string>> titleArray_;
  std::weak_ptr<ZQAdsViewDelegate> delegate_;
  int currentPageIndex_ = 0;
  int lastX_ = 0;
  bool isBack_ = false;
  bool _isShowText = false;
  int _align = 0;
};
