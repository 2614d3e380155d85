#pragma once
// The QQ messaging kit's image scaler, used for the previews it uploads.
//
// The image's shown size in pixels (points times scale) is w x h. An image within maxWidth x
// maxHeight comes back as it is. Otherwise the shorter side decides the ratio, (max + 0.01) /
// (side + 0.01), so the picture fills the box and its longer side is cut around the centre; a ratio
// of 1 or more leaves the picture unscaled and only cuts it. The stored bitmap is drawn turned by the
// image's orientation (mirroring is not undone) onto a canvas of min(maxWidth, W) x min(maxHeight, H)
// pixels, where W x H is w x h times the ratio when it is below 1. The result has scale 1 and the Up
// orientation.
//
// None for no image, a negative maximum, or a canvas that cannot be made (a side of 0).
//
// Main thread only (it draws through the current-context stack).

#include "platform/ui/image.h"

ui::ImagePtr QQApiScaleImage(const ui::ImagePtr& image, float maxWidth, float maxHeight);
