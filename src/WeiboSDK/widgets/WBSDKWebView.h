#pragma once
// WBSDKWebView: the one page view of every Weibo kit page. It wraps the platform's web view, lays a
// thin progress bar (WBSDKWebViewProgressView) under the navigation bar and a full-size failure panel
// with a reload button (WBSDKWebViewErrorView) over the page, animates the bar by a fixed schedule
// while a page loads (the platform reports no progress: 0 → 0.8 in 1 s → 0.9 in 10 s, then 1.0 and
// hidden 0.3 s after the 0.4 s finish, or 0 and hidden at once on a failure), and forwards the page's
// events to its own delegate under wbsdk_ names.
//
// A load the kit refuses on purpose (its delegate answers NO: a close or data-transfer address, a
// caught authorisation result, a frame) is no failure: when the platform ends such a
// load as cancelled, the view hides the bar and shows no panel, and the delegate hears no failure.
//
// The view is made by create() (its parts need a shared owner to be the web view's delegate); it owns
// the web view, the bar and the panel; its delegate is held weakly. Main thread only; the deferred
// work (animation completions, the 0.3 s hide) holds the view weakly and does nothing once it is gone,
// nor once another load has started (a new start runs the bar's schedule afresh).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/timer.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/web_view.h"

class WBSDKWebView;

class WBSDKWebViewDelegate {
 public:
  virtual ~WBSDKWebViewDelegate() = default;
  // Whether the page may load the request; the load goes ahead when not overridden.
  virtual bool wbsdk_webViewShouldStartLoadWithRequest(WBSDKWebView&, const ui::WebRequest&,
                                                       ui::WebViewNavigationType) {
    return true;
  }
  virtual void wbsdk_webViewDidStartLoad(WBSDKWebView&) {}
  virtual void wbsdk_webViewDidFinishLoad(WBSDKWebView&) {}
  virtual void wbsdk_webViewDidFailLoadWithError(WBSDKWebView&, const base::Error&) {}
  virtual void wbsdk_webViewDidPressErrorViewReloadButton(WBSDKWebView&, ui::Button&) {}
};

// A component of the bar (track or fill): an image view with nothing of its own.
class WBProgressComponentView : public ui::ImageView {
 public:
  using ui::ImageView::ImageView;
};

class WBSDKWebViewProgressView : public ui::View {
 public:
  static constexpr double kAnimationDuration = 0.4;

  explicit WBSDKWebViewProgressView(ui::Rect frame = {});

  float progress() const { return progress_; }
  // Animated (0.4 s).
  void setProgress(float progress) { setProgress(progress, true); }
  void setProgress(float progress, bool animated, std::function<void(bool)> completion = {});
  // One view animation of `duration`: progress clamped to 0 ... 1, the fill re-framed; the completion
  // gets the finished flag. After the first, animations begin from the current on-screen state.
  void setProgress(float progress, double duration, std::function<void(bool)> completion);
  // Ends every animation of the bar and returns it to 0 at once.
  void resetProgress();

  ui::EdgeInsets progressEdgeInsets() const { return insets_; }
  void setProgressEdgeInsets(const ui::EdgeInsets& insets);
  float cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(float radius) {
    cornerRadius_ = radius;
    setNeedsLayout();
  }
  bool autoSetCornerRadiusToHalfHeight() const { return autoRadius_; }
  void setAutoSetCornerRadiusToHalfHeight(bool v) {
    autoRadius_ = v;
    setNeedsLayout();
  }
  bool animateFromCurrentState() const { return fromCurrent_; }

  ui::Color progressColor() const { return fillView_->backgroundColor(); }
  void setProgressColor(ui::Color c) { fillView_->setBackgroundColor(c); }
  ui::Color containerColor() const { return container_->backgroundColor(); }
  void setContainerColor(ui::Color c) { container_->setBackgroundColor(c); }
  ui::ImagePtr progressImage() const { return fillView_->image(); }
  void setProgressImage(ui::ImagePtr image) { fillView_->setImage(std::move(image)); }
  ui::ImagePtr containerImage() const { return container_->image(); }
  void setContainerImage(ui::ImagePtr image) { container_->setImage(std::move(image)); }
  double borderWidth() const { return container_->layer().borderWidth; }
  void setBorderWidth(double w) { container_->layer().borderWidth = w; }
  ui::Color borderColor() const { return container_->layer().borderColor; }
  void setBorderColor(ui::Color c) { container_->layer().borderColor = c; }
  void setProgressShadow(ui::Color color, ui::Size offset, double radius, double opacity);
  void setContainerShadow(ui::Color color, ui::Size offset, double radius, double opacity);

  const std::shared_ptr<WBProgressComponentView>& container() const { return container_; }
  const std::shared_ptr<WBProgressComponentView>& fillView() const { return fillView_; }

  void setFrame(const ui::Rect& frame) override;
  void layoutSubviews() override;
  // The fill's frame for the bar's bounds, insets and progress.
  ui::Rect fillFrame() const;

 private:
  std::shared_ptr<WBProgressComponentView> container_, fillView_;
  float progress_ = 0;
  ui::EdgeInsets insets_;
  float cornerRadius_ = 0;
  bool autoRadius_ = false;
  bool fromCurrent_ = false;
};

class WBSDKWebViewErrorView : public ui::View {
 public:
  static constexpr const char* kErrorText = "网络出错啦，请点击按钮重新加载";
  static constexpr const char* kReloadTitle = "重新加载";
  static constexpr int kImageViewTag = 10;

  explicit WBSDKWebViewErrorView(ui::Rect frame = {});

  void showError(const base::Error& error);
  void hide() { setHidden(true); }
  void layoutSubviews() override;

  const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<ui::Label>& descriptionLabel() const { return descriptionLabel_; }
  const std::shared_ptr<ui::View>& buttonsContainer() const { return buttonsContainer_; }
  const std::shared_ptr<ui::Button>& retryButton() const { return retryButton_; }

 private:
  void layoutStack();
  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<ui::Label> descriptionLabel_;
  std::shared_ptr<ui::View> buttonsContainer_;
  std::shared_ptr<ui::Button> retryButton_;
};

class WBSDKWebView : public ui::View, public ui::WebViewDelegate {
 public:
  static constexpr double kBarHeight = 3;
  static constexpr double kFinishHideDelay = 0.3;

  static std::shared_ptr<WBSDKWebView> create(ui::Rect frame);
  explicit WBSDKWebView(ui::Rect frame);
  ~WBSDKWebView() override;

  std::shared_ptr<WBSDKWebViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<WBSDKWebViewDelegate> d) { delegate_ = std::move(d); }

  const std::shared_ptr<ui::WebView>& internalWebView() const { return internalWebView_; }
  const std::shared_ptr<WBSDKWebViewProgressView>& progressView() const { return progressView_; }
  const std::shared_ptr<WBSDKWebViewErrorView>& errorView() const { return errorView_; }
  // The page's current request.
  const std::optional<ui::WebRequest>& request() const { return internalWebView_->request(); }

  void loadRequest(const ui::WebRequest& request) { internalWebView_->loadRequest(request); }
  void loadHTMLString(const std::string& html, const std::string& baseURL) {
    internalWebView_->loadHTMLString(html, baseURL);
  }
  void reload() { internalWebView_->reload(); }

  // The bar's frame for the view's width: 3 high, its top just under the status and navigation
  // bars from system 7 on (64 from the window's top in portrait, 32 in landscape: the view wider than
  // high when made, then the interface's orientation at each turn of the device), 0 before.
  ui::Rect progressFrame() const;
  void layoutSubviews() override;
  void didMoveToWindow() override;

  bool webViewShouldStartLoadWithRequest(ui::WebView&, const ui::WebRequest&,
                                         ui::WebViewNavigationType) override;
  void webViewDidStartLoad(ui::WebView&) override;
  void webViewDidFinishLoad(ui::WebView&) override;
  void webViewDidFailLoadWithError(ui::WebView&, const base::Error& error) override;

 private:
  void setUp();
  // Whether the view is alive and no load has started since the one numbered `loadStart`.
  static bool isCurrentLoad(const std::weak_ptr<ui::View>& view, uint64_t loadStart);
  std::weak_ptr<WBSDKWebViewDelegate> delegate_;
  std::shared_ptr<ui::WebView> internalWebView_;
  std::shared_ptr<WBSDKWebViewErrorView> errorView_;
  std::shared_ptr<WBSDKWebViewProgressView> progressView_;
  std::shared_ptr<base::Timer> hideTimer_;
  uint64_t loadStarts_ = 0;  // loads started so far; the bar's deferred changes belong to one
  bool refusedLastLoad_ = false;
  bool landscape_ = false;
  std::shared_ptr<const void> orientationObserver_;
  void orientationChanged();
};
