/*
 * Static helpers for the head picture with no state of their own: the size check on an incoming
 * picture, the refusal answer, the choice of upload bytes between PNG and JPEG, and the upload
 * dictionary built from those bytes.
 */
#include "src/RavuzozOvirIvu_IOS/headpic/RezevazHeadPicture.h"

#include "src/QQServices/TCOpenSDKErrorUtil.h"

bool RezevazHeadPicture::acceptsPicture(const ui::ImagePtr& picture) {
  if (!picture) return false;
  // The area is checked, not each side, and the product is taken in double so it cannot overflow:
  // 4000 x 1000 = 4,000,000 passes.
  return static_cast<double>(picture->pixelWidth()) * picture->pixelHeight() <= kMaxPixels;
}

std::shared_ptr<APIResponse> RezevazHeadPicture::refusedPictureResponse() {
  auto response = TCOpenSDKErrorUtil::apiResponseFromErrorCode(kTooLargeCode);
  response->retCode = 1;
  return response;
}

std::optional<base::Data> RezevazHeadPicture::chooseEncoding(
    const std::optional<base::Data>& png, const std::function<std::optional<base::Data>()>& jpeg) {
  // An empty PNG counts as no encoding, and then the JPEG is never tried.
  if (!png || png->size() == 0) return std::nullopt;
  if (png->size() <= kMaxPngBytes) return png;
  return jpeg ? jpeg() : std::nullopt;
}

std::optional<base::Data> RezevazHeadPicture::uploadData(const ui::ImagePtr& image) {
  if (!image) return std::nullopt;
  // The JPEG is encoded only when the PNG is over kMaxPngBytes, because chooseEncoding calls the
  // lambda only in that case.
  return chooseEncoding(ui::pngRepresentation(*image),
                        [&] { return ui::jpegRepresentation(*image, kJpegQuality); });
}

std::shared_ptr<base::Dictionary> RezevazHeadPicture::uploadParams(
    const ui::ImagePtr& image, const std::optional<std::string>& fileName) {
  auto data = uploadData(image);
  if (!data) return nullptr;
  return base::Dictionary::create(
      {{"picture", base::Value(*data)},
       {"filename", base::Value(fileName && !fileName->empty() ? *fileName : "qqPic")}},
      true);
}
