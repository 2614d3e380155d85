#pragma once
// The Weibo kit's image operations on ui::Image, rendered with the platform's bitmap contexts (cairo).
//
// WBSDKResize scales, crops, turns and re-renders pictures (the share composer shrinks a picture with
// wbsdk_resizedImageWithCompressionLevelHighResolution before uploading it); WBSDKStretch makes
// stretchable images whose middle column and row stretch (button and panel backgrounds).
//
// Every operation answers a new image and leaves its argument alone; none in, none out. Orientation
// follows ui::ImageOrientation: the upright resize and the transform for orientation turn the stored
// bitmap so that it shows upright, using the same arithmetic on a canvas whose y axis grows upwards
// (the bitmap convention of the transforms below), so the pixels come out as the orientation names them.
// The interpolation quality is the platform's value and is passed through; the canvas samples with
// cairo's own filter. Main thread or any thread: nothing here touches views.

#include <optional>
#include <string>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/image.h"

namespace WBSDKResize {

// Content modes taken by wbsdk_resizedImageWithContentMode.
inline constexpr int kContentModeScaleAspectFit = 1;
inline constexpr int kContentModeScaleAspectFill = 2;
// The longest side the share composer uploads.
inline constexpr double kHighResolutionSide = 1600;

// The part of the stored bitmap under the rectangle (points times the scale), keeping the image's
// scale and orientation; none when the rectangle misses the bitmap.
ui::ImagePtr wbsdk_croppedImage(const ui::ImagePtr& image, const ui::Rect& rect);
// The image drawn upright at `size` on opaque white (scale 1, orientation up).
ui::ImagePtr wbsdk_resizedImage(const ui::ImagePtr& image, ui::Size size, int quality);
// The same on `background`, keeping alpha.
ui::ImagePtr wbsdk_resizedImageWithBackgroundColor(const ui::ImagePtr& image, ui::Size size, int quality,
                                                   ui::Color background);
// Fitted (1) or filled (2) into `bounds`, each side rounded to the nearest whole number, then resized.
// Any other mode throws base::Exception (invalid argument) "Unsupported content mode: %d".
ui::ImagePtr wbsdk_resizedImageWithContentMode(const ui::ImagePtr& image, int contentMode, ui::Size bounds,
                                               int quality);
// The new size that content-mode scaling picks (the arithmetic of the call above).
ui::Size contentModeSize(ui::Size image, int contentMode, ui::Size bounds);
// Scaled to fill `target`, centred, the overflow cut off; none (and a log line) when nothing renders.
ui::ImagePtr wbsdk_imageByScalingAndCroppingForSize(const ui::ImagePtr& image, ui::Size target);
// Within 1600 x 1600: resized at its own size; larger: fitted into 1600 x 1600.
ui::ImagePtr wbsdk_resizedImageWithCompressionLevelHighResolution(const ui::ImagePtr& image);
// Filled into `target` at the screen's scale on a transparent canvas; none for a target side of 0 or
// less or an image without area.
ui::ImagePtr wbsdk_imageWithSize(const ui::ImagePtr& image, ui::Size target);
// Drawn at its own size and scale on an opaque canvas, turned by `t` about the canvas centre.
ui::ImagePtr rotatedImageWithtransform(const ui::ImagePtr& image, const ui::AffineTransform& t);
ui::ImagePtr rotatedImageWithtransformCroppedToRect(const ui::ImagePtr& image, const ui::AffineTransform& t,
                                                    const ui::Rect& rect);
// An opaque canvas of the rectangle's size (its origin unused) at the image's scale, the image drawn
// about the centre under `t`.
ui::ImagePtr customRotateImageWithtransformCroppedToRect(const ui::ImagePtr& image,
                                                         const ui::AffineTransform& t, const ui::Rect& rect);
// The transform that turns the stored bitmap upright on a canvas of `size` (y axis upwards).
ui::AffineTransform wbsdk_transformForOrientation(ui::ImageOrientation orientation, ui::Size size);

// A thumbnail of the picture file: upright, its longer side at most `maxPixelSize` (never enlarged);
// none when the file does not read as a picture.
ui::ImagePtr wbsdk_resizeImageToMaxSize(double maxPixelSize, const std::string& path);
// The part of the stored bitmap under the rectangle in pixels, scale 1.
ui::ImagePtr wbsdk_cropImageWithSourceImage(const ui::ImagePtr& image, const ui::Rect& rect);
// Pixel width and height read from a PNG or JPEG header without decoding; a side the header does not
// give stays 0, and so does everything for a file that is no such picture.
ui::Size wbsdk_imageSizeWithoutLoadingWithPath(const std::string& path);
// An image of `size` (rounded out to whole pixels, scale 1) filled with the colour.
ui::ImagePtr wbsdk_imageWithPureColorBackgroundImage(ui::Color color, ui::Size size);

}  // namespace WBSDKResize

namespace WBSDKStretch {

// The cap for a side of s points: floor(s / 2), one less when s / 2 is whole, so one middle column
// (row) stretches: the middle one for an odd side, the one left of (above) the middle for an even one.
int capFor(double side);
ui::ImagePtr wbsdk_stretchableImageByCenter(const ui::ImagePtr& image);
ui::ImagePtr wbsdk_stretchableImageByHeightCenter(const ui::ImagePtr& image);
ui::ImagePtr wbsdk_stretchableImageByWidthCenter(const ui::ImagePtr& image);
// The whole width less the left cap less 1; the whole height less the top cap less 1.
int wbsdk_rightCapWidth(const ui::Image& image);
int wbsdk_bottomCapHeight(const ui::Image& image);

}  // namespace WBSDKStretch
