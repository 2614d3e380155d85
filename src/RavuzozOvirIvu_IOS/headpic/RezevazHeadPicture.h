#pragma once
// RezevazHeadPicture: what the login facade's head picture road decides on its own, before and after
// the head picture screen: whether a picture may be shown (at most 3264 x 2448 pixels), the answer
// for one that may not (code 65536), and the upload of the cut-out: PNG when that encodes in at
// most 102,400 bytes, else JPEG at quality 0.5, with its file name ("qqPic" when none), for the
// "user/set_user_face" call. Any thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"
#include "platform/ui/image.h"
#include "src/QQServices/APIBase.h"

inline constexpr const char* kRezevazSetUserFacePath = "user/set_user_face";

class RezevazHeadPicture {
 public:
  static constexpr double kMaxPixels = 7990272;  // 3264 x 2448
  static constexpr size_t kMaxPngBytes = 102400;
  static constexpr double kJpegQuality = 0.5;
  static constexpr int32_t kTooLargeCode = 65536;

  // A picture that the screen may show: one of at most kMaxPixels.
  static bool acceptsPicture(const ui::ImagePtr& picture);
  // The answer to a picture that is missing or too large: code 1, detail 65536 and its message.
  static std::shared_ptr<APIResponse> refusedPictureResponse();
  // The bytes sent: the PNG when at most kMaxPngBytes, else what `jpeg` gives; none for no PNG.
  static std::optional<base::Data> chooseEncoding(const std::optional<base::Data>& png,
                                                  const std::function<std::optional<base::Data>()>& jpeg);
  static std::optional<base::Data> uploadData(const ui::ImagePtr& image);
  // {"picture": the bytes, "filename": the name or "qqPic"}; none when there is nothing to send.
  static std::shared_ptr<base::Dictionary> uploadParams(const ui::ImagePtr& image,
                                                        const std::optional<std::string>& fileName);
};
