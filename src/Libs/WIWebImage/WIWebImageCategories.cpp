/*
 * Lets image views, annotation views and buttons load an image from a URL through the shared
 * WIWebImageManager. Each view gets one loader (the manager's delegate), kept in a static map
 * keyed by the view's address; the loader holds its view weakly, so a result that arrives after
 * the view is gone does nothing. Each setter cancels the view's current load, shows the
 * placeholder, then requests the URL with the view's loader. Buttons pass user info that says
 * whether the background or the foreground image is set. The public functions check that they run
 * on the main thread, and the map has no lock of its own.
 */
#include "src/Libs/WIWebImage/WIWebImageCategories.h"

#include <map>
#include <memory>

#include "platform/base/collections.h"
#include "platform/base/sequence_checker.h"

namespace WebCache {
namespace {

// The states that both the placeholder and the loaded image are set for, on every button.
constexpr unsigned kButtonStates[] = {ui::kControlStateNormal, ui::kControlStateSelected,
                                      ui::kControlStateHighlighted};

// The manager's delegate on behalf of one view.
class ViewLoader : public WIWebImageManagerDelegate {
 public:
  // Held weakly because the loader map keeps each loader alive: a strong reference would keep
  // every view alive and none would ever be pruned.
  explicit ViewLoader(std::weak_ptr<ui::View> view) : view_(std::move(view)) {}
  const std::weak_ptr<ui::View>& view() const { return view_; }

 protected:
  std::weak_ptr<ui::View> view_;
};

// Image views and annotation views take partial and final images with setImage.
template <class V>
class ImageSetter final : public ViewLoader {
 public:
  using ViewLoader::ViewLoader;
  void webImageManagerDidProgressWithPartialImageForURL(WIWebImageManager&, const ui::ImagePtr& image,
                                                        const base::URL&) override {
    show(image);
  }
  void webImageManagerDidFinishWithImage(WIWebImageManager&, const ui::ImagePtr& image) override {
    show(image);
  }

 private:
  void show(const ui::ImagePtr& image) {
    // The cast is unchecked; setViewImage picks ImageSetter<V> from the view's own static type, so
    // V matches the view.
    if (auto view = std::static_pointer_cast<V>(view_.lock())) view->setImage(image);
  }
};

// Buttons read the request's user info: "background" or the image, for the three states.
class ButtonSetter final : public ViewLoader {
 public:
  using ViewLoader::ViewLoader;
  void webImageManagerDidProgressWithPartialImageForURLUserInfo(WIWebImageManager&, const ui::ImagePtr& image,
                                                                const base::URL&,
                                                                const base::Value& info) override {
    show(image, info);
  }
  void webImageManagerDidFinishWithImageForURLUserInfo(WIWebImageManager&, const ui::ImagePtr& image,
                                                       const base::URL&, const base::Value& info) override {
    show(image, info);
  }

 private:
  void show(const ui::ImagePtr& image, const base::Value& info) {
    auto button = std::static_pointer_cast<ui::Button>(view_.lock());
    if (!button) return;
    // Only setBackgroundImageWithURL puts "background" here; setImageWithURL passes an empty
    // value, so its images go to the foreground.
    const bool background = info["type"].str() == "background";
    for (unsigned state : kButtonStates) {
      if (background)
        button->setBackgroundImage(image, state);
      else
        button->setImage(image, state);
    }
  }
};

// The loader of each living view. Entries of views that are gone are pruned as new ones are made.
std::map<const ui::View*, std::shared_ptr<ViewLoader>>& loaders() {
  // Never destroyed, so the map stays usable while the process exits.
  static auto& map = *new std::map<const ui::View*, std::shared_ptr<ViewLoader>>;
  return map;
}

std::shared_ptr<ViewLoader> existingLoader(const std::shared_ptr<ui::View>& view) {
  auto& map = loaders();
  auto it = map.find(view.get());
  // The address alone is not enough, because a freed view's address can be reused by a new view;
  // the stored weak pointer must still lock to this very view.
  return it != map.end() && it->second->view().lock() == view ? it->second : nullptr;
}

template <class Loader>
std::shared_ptr<ViewLoader> loaderFor(const std::shared_ptr<ui::View>& view) {
  if (auto loader = existingLoader(view)) return loader;
  auto& map = loaders();
  // Pruning happens only here, when a new loader is made, so entries of dead views stay until the
  // next one.
  std::erase_if(map, [](const auto& entry) { return entry.second->view().expired(); });
  auto loader = std::make_shared<Loader>(view);
  // Replaces any entry a dead view left at the same address.
  map[view.get()] = loader;
  return loader;
}

template <class Loader>
void request(const std::shared_ptr<ui::View>& view, const std::optional<base::URL>& url, int32_t options,
             base::Value userInfo, WIWebImageSuccessBlock success, WIWebImageFailureBlock failure) {
  // Without a URL nothing is requested: the placeholder stays and neither block is called here.
  if (!url) return;
  WIWebImageManager::sharedManager()->downloadWithURL(
      url, loaderFor<Loader>(view), options, std::move(userInfo), std::move(success), std::move(failure));
}

}  // namespace

void cancelCurrentImageLoad(const std::shared_ptr<ui::View>& view) {
  LW_DCHECK_MAIN_THREAD();
  // No loader means no request was ever made for this view.
  if (auto loader = existingLoader(view)) WIWebImageManager::sharedManager()->cancelForDelegate(loader);
}

namespace {

// Image views and annotation views alike: the placeholder, then a request.
template <class V>
void setViewImage(const std::shared_ptr<V>& view, const std::optional<base::URL>& url,
                  ui::ImagePtr placeholder, int32_t options, WIWebImageSuccessBlock success,
                  WIWebImageFailureBlock failure) {
  // Must come before the request: loaderFor returns the same loader again, so cancelling by
  // delegate afterwards would cancel the new request too.
  cancelCurrentImageLoad(view);
  view->setImage(std::move(placeholder));
  request<ImageSetter<V>>(view, url, options, {}, std::move(success), std::move(failure));
}

}  // namespace

void setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const std::optional<base::URL>& url,
                     ui::ImagePtr placeholder, int32_t options, WIWebImageSuccessBlock success,
                     WIWebImageFailureBlock failure) {
  LW_DCHECK_MAIN_THREAD();
  setViewImage(view, url, std::move(placeholder), options, std::move(success), std::move(failure));
}

void setImageWithURL(const std::shared_ptr<ui::AnnotationView>& view, const std::optional<base::URL>& url,
                     ui::ImagePtr placeholder, int32_t options, WIWebImageSuccessBlock success,
                     WIWebImageFailureBlock failure) {
  LW_DCHECK_MAIN_THREAD();
  setViewImage(view, url, std::move(placeholder), options, std::move(success), std::move(failure));
}

void setImageWithURL(const std::shared_ptr<ui::Button>& button, const std::optional<base::URL>& url,
                     ui::ImagePtr placeholder, int32_t options, WIWebImageSuccessBlock success,
                     WIWebImageFailureBlock failure) {
  LW_DCHECK_MAIN_THREAD();
  cancelCurrentImageLoad(button);
  // The same three states that ButtonSetter::show fills with the result.
  for (unsigned state : kButtonStates) button->setImage(placeholder, state);
  request<ButtonSetter>(button, url, options, {}, std::move(success), std::move(failure));
}

void setBackgroundImageWithURL(const std::shared_ptr<ui::Button>& button, const std::optional<base::URL>& url,
                               ui::ImagePtr placeholder, int32_t options, WIWebImageSuccessBlock success,
                               WIWebImageFailureBlock failure) {
  LW_DCHECK_MAIN_THREAD();
  cancelCurrentImageLoad(button);
  for (unsigned state : kButtonStates) button->setBackgroundImage(placeholder, state);
  // ButtonSetter::show reads this value back to choose background images for partial and final
  // results.
  request<ButtonSetter>(button, url, options,
                        base::Value::fromDictionary(base::Dictionary::create({{"type", "background"}})),
                        std::move(success), std::move(failure));
}

}  // namespace WebCache
