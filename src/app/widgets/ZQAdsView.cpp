/*
 * Runs the banner's endless paging. setData builds n + 2 pages (last entry, the entries, first
 * entry) in a paging scroll view, shows page 1 and starts the timer. Each timer tick, autoScroll
 * animates one page forward or back, first jumping to the matching copy when it would run off an
 * end. The scroll-view callbacks keep currentPageIndex_, the indicator and the title in step. They
 * also stop the timer during a drag, choose the direction of later auto-scrolls and move from an
 * end copy back to its original. Page taps reach the delegate through onClick.
 */
#include "src/app/widgets/ZQAdsView.h"

#include <cmath>

#include "platform/base/sequence_checker.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"
#include "src/ZqUtils/ZQImage.h"
#include "src/app/widgets/ZQFont.h"

ZQAdsView::ZQAdsView(ui::Rect frame) : ui::View(frame) {
  LW_DCHECK_MAIN_THREAD();
}

ZQAdsView::~ZQAdsView() {
  stop();
}

std::shared_ptr<ZQAdsView> ZQAdsView::create(ui::Rect frame, const std::vector<std::string>& images,
                                             const std::optional<std::vector<std::string>>& titles) {
  LW_DCHECK_MAIN_THREAD();
  // setData calls self(), which uses shared_from_this, so the banner must already be owned by a
  // shared_ptr here.
  auto banner = create(frame);
  banner->setData(images, titles);
  return banner;
}

void ZQAdsView::setData(const std::vector<std::string>& images,
                        const std::optional<std::vector<std::string>>& titles) {
  LW_DCHECK_MAIN_THREAD();
  // The scroll view is built only once. viewSize_ is captured at that moment and is not updated by
  // later frame changes.
  if (!scrollView_) {
    viewSize_ = frame();
    scrollView_ = ui::ScrollView::create(ui::Rect(0, 0, viewSize_.width(), viewSize_.height()));
    scrollView_->setPagingEnabled(true);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setScrollsToTop(false);
    scrollView_->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(self()));
    addSubview(scrollView_);
  }
  while (!scrollView_->subviews().empty()) scrollView_->subviews().back()->removeFromSuperview();
  if (images.empty()) return;

  titleArray_ = titles;
  imageArray_.clear();
  // Entries A, B, C become C, A, B, C, A, giving a content width of 5w.
  imageArray_.push_back(images.back());
  imageArray_.insert(imageArray_.end(), images.begin(), images.end());
  imageArray_.push_back(images.front());

  const double w = viewSize_.width(), h = viewSize_.height();
  const int n = static_cast<int>(images.size());
  scrollView_->setContentSize(ui::Size{(n + 2) * w, h});
  // Tap closures hold the banner weakly, so its own pages do not keep it alive.
  std::weak_ptr<ZQAdsView> weak = self();
  for (size_t i = 0; i < imageArray_.size(); ++i) {
    auto page = ui::ImageView::create(ui::Rect(i * w, 0, w, h));
    // Each tag is the index in the extended list, so a tap on A reports 1.
    page->setTag(static_cast<int>(i));
    const std::string& entry = imageArray_[i];
    if (entry.starts_with("http://"))
      WebCache::setImageWithString(*page, entry, ui::Image::imageNamed("defaultbg.png"));
    else
      page->setImage(ui::Image::imageNamed(entry));
    page->setUserInteractionEnabled(true);
    auto tap = ui::TapGestureRecognizer::create();
    tap->setNumberOfTapsRequired(1);
    tap->setNumberOfTouchesRequired(1);
    tap->addAction([weak](ui::GestureRecognizer& g) {
      auto banner = weak.lock();
      auto view = g.view();
      if (banner && view) banner->onClick(view->tag());
    });
    page->addGestureRecognizer(tap);
    scrollView_->addSubview(page);
  }
  scrollView_->setContentOffset(ui::Point{w, 0});

  // The transparent strip that holds the title label (one, however often the pages are rebuilt).
  const ui::Rect b = bounds();
  if (!strip()) {
    auto strip = ui::View::create(ui::Rect(0, b.height() - 33, b.width(), 33));
    strip->setTag(kStripTag);
    strip->setBackgroundColor(ui::Color::colorWithRed(0.8, 0.8, 0.8, 0.0));
    addSubview(strip);
  }
  // The indicator is created only once, with a width of n*10+40 (3 entries give 70), so its size
  // is fixed by the first call's n.
  if (!pageControl_) pageControl_ = ui::PageControl::create(ui::Rect(0, b.height() - 20, n * 10 + 40, 20));
  pageControl_->setCurrentPage(0);
  pageControl_->setNumberOfPages(n);
  addSubview(pageControl_);

  // Reapplies the stored alignment and text setting now that the indicator and the strip exist.
  setAlign(_align);
  setTextVisible(_isShowText);
  start();
}

std::shared_ptr<ui::View> ZQAdsView::strip() const {
  for (const auto& v : subviews())
    if (v->tag() == kStripTag) return v;
  return nullptr;
}

void ZQAdsView::setAlign(int align) {
  LW_DCHECK_MAIN_THREAD();
  _align = align;
  if (!pageControl_) return;
  ui::Rect f = pageControl_->frame();
  const double B = bounds().width();
  // With bounds 320 and an indicator width of 70, align 1 gives x 10, align 0 gives 125, and any
  // other value gives 240.
  if (align == 1)
    f.origin.x = 10;
  else if (align == 0)
    f.origin.x = B / 2 - f.width() / 2;
  else
    f.origin.x = B - f.width() - 10;
  pageControl_->setFrame(f);
}

void ZQAdsView::setTextVisible(bool visible) {
  LW_DCHECK_MAIN_THREAD();
  _isShowText = visible;
  if (!visible) {
    if (noteTitle_) noteTitle_->setHidden(true);
    return;
  }
  if (!noteTitle_) noteTitle_ = ui::Label::create(ui::Rect(5, 6, 100, 20));
  // Asked for before the first pages were built, there was no strip yet to hold the label.
  if (!noteTitle_->superviewPtr()) {
    if (auto s = strip()) s->addSubview(noteTitle_);
  }
  noteTitle_->setHidden(false);
  noteTitle_->setText(titleArray_ && !titleArray_->empty() ? titleArray_->front() : std::string());
  noteTitle_->setBackgroundColor(ui::Color::clearColor());
  noteTitle_->setFont(ZQFont::font(13));
}

void ZQAdsView::start() {
  LW_DCHECK_MAIN_THREAD();
  if (imageArray_.empty()) return;
  // Stopping first ensures that only one timer ever runs.
  stop();
  timer_ = ui::scheduleTimer<ZQAdsView>(self(), kInterval, true,
                                        [](ZQAdsView& banner, base::Timer&) { banner.autoScroll(); });
}

void ZQAdsView::stop() {
  LW_DCHECK_MAIN_THREAD();
  if (timer_ && timer_->isValid()) timer_->invalidate();
  timer_.reset();
}

void ZQAdsView::autoScroll() {
  const int N = static_cast<int>(imageArray_.size());
  const int i = currentPageIndex_;
  const double w = viewSize_.width();
  if (!isBack_) {
    currentPageIndex_ = i + 1;
    // Going forward from the last original page (i = N-2) would land on the end copy. Instead it
    // jumps unanimated to offset 0, which shows the same image, then animates to w. With N = 5, i
    // = 3 moves to index 1.
    if (i + 1 >= N - 1) {
      scrollView_->setContentOffset(ui::Point{0, 0});
      scrollView_->setContentOffset(ui::Point{w, 0}, true);
      currentPageIndex_ = 1;
    } else {
      scrollView_->setContentOffset(ui::Point{(i + 1) * w, 0}, true);
    }
  } else {
    currentPageIndex_ = i - 1;
    // Going back from index 1 jumps unanimated to the end copy at (N-1)w, then animates to (N-2)w.
    if (i < 2) {
      scrollView_->setContentOffset(ui::Point{(N - 1) * w, 0});
      scrollView_->setContentOffset(ui::Point{(N - 2) * w, 0}, true);
      currentPageIndex_ = N - 2;
    } else {
      scrollView_->setContentOffset(ui::Point{(i - 1) * w, 0}, true);
    }
  }
}

void ZQAdsView::scrollViewDidScroll(ui::ScrollView& sv) {
  LW_DCHECK_MAIN_THREAD();
  const double w = sv.frame().width();
  if (w <= 0) return;
  // Rounds the offset to the nearest page: x = 1.4w gives floor(0.9)+1 = 1, x = 1.6w gives 2, and
  // x = 0 gives 0.
  const int page = static_cast<int>(std::floor((sv.contentOffset().x - w / 2) / w)) + 1;
  currentPageIndex_ = page;
  if (pageControl_) pageControl_->setCurrentPage(page - 1);
  if (!titleArray_ || titleArray_->empty()) return;
  const int count = static_cast<int>(titleArray_->size());
  int t = page - 1;
  // The end copies wrap to the last and first titles, provided there is one title per entry.
  if (t == count) t = 0;
  if (t < 0) t = count - 1;
  // Fewer titles than pages: pages without a title leave the label as it is.
  if (noteTitle_ && t < count) noteTitle_->setText((*titleArray_)[t]);
}

void ZQAdsView::scrollViewWillBeginDragging(ui::ScrollView& sv) {
  LW_DCHECK_MAIN_THREAD();
  // The offset is recorded for the direction test, and the timer stops so that it does not move
  // the pages during the drag.
  lastX_ = static_cast<int>(sv.contentOffset().x);
  stop();
}

void ZQAdsView::scrollViewDidEndDragging(ui::ScrollView& sv, bool) {
  LW_DCHECK_MAIN_THREAD();
  // Ending at or left of the starting offset counts as going backward.
  isBack_ = sv.contentOffset().x <= lastX_;
  start();
}

void ZQAdsView::scrollViewDidEndDecelerating(ui::ScrollView& sv) {
  LW_DCHECK_MAIN_THREAD();
  const int N = static_cast<int>(imageArray_.size());
  const double w = sv.frame().width();
  // After a swipe settles on an end copy, jumps without animation to its original: index 0 goes to
  // N-2, and index N-1 goes to 1.
  if (currentPageIndex_ == 0) sv.setContentOffset(ui::Point{(N - 2) * w, 0});
  if (currentPageIndex_ == N - 1) sv.setContentOffset(ui::Point{w, 0});
}

void ZQAdsView::onClick(int tag) {
  // Keeps the banner alive for the duration of the delegate call.
  auto keep = weak_from_this().lock();
  if (auto d = delegate()) d->ZqAdsView(*this, tag);
}
