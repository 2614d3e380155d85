#pragma once
// The web-image categories of image views, buttons and map annotation views: show a placeholder,
// cancel the view's previous load, and set the image (partial images too, where the view takes
// them) when the shared WIWebImageManager delivers it. On failure the placeholder stays.
//
// Each view is represented towards the manager by a delegate object of its own, made on first use
// and held for as long as the view lives; the view itself is held weakly. Main thread only.

#include <memory>
#include <optional>

#include "platform/base/url.h"
#include "platform/ui/annotation_view.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "src/Libs/WIWebImage/WIWebImageManager.h"

namespace WebCache {

// Image views and annotation views: setImage for partial and final images.
void setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const std::optional<base::URL>& url,
                     ui::ImagePtr placeholder = nullptr, int32_t options = 0,
                     WIWebImageSuccessBlock success = nullptr, WIWebImageFailureBlock failure = nullptr);
void setImageWithURL(const std::shared_ptr<ui::AnnotationView>& view, const std::optional<base::URL>& url,
                     ui::ImagePtr placeholder = nullptr, int32_t options = 0,
                     WIWebImageSuccessBlock success = nullptr, WIWebImageFailureBlock failure = nullptr);
// Buttons: the image, or the background image, for the normal, selected and highlighted states.
void setImageWithURL(const std::shared_ptr<ui::Button>& button, const std::optional<base::URL>& url,
                     ui::ImagePtr placeholder = nullptr, int32_t options = 0,
                     WIWebImageSuccessBlock success = nullptr, WIWebImageFailureBlock failure = nullptr);
void setBackgroundImageWithURL(const std::shared_ptr<ui::Button>& button, const std::optional<base::URL>& url,
                               ui::ImagePtr placeholder = nullptr, int32_t options = 0,
                               WIWebImageSuccessBlock success = nullptr,
                               WIWebImageFailureBlock failure = nullptr);
// Forgets the view's pending requests.
void cancelCurrentImageLoad(const std::shared_ptr<ui::View>& view);

}  // namespace WebCache
