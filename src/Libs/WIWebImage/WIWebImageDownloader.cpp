#include "src/Libs/WIWebImage/WIWebImageDownloader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/dispatch.h"
#include "platform/base/notification_center.h"
#include "platform/base/runloop.h"
#include "platform/base/shared_instance.h"
#include "platform/net/errors.h"

namespace {

void post(const char* name) {
  base::NotificationCenter::defaultCenter().post(name);
}

// Connection slots (main thread only). A download holds a free slot while its stream is open, and its
// stream asks for the connection kept under the slot's id. The stream of a slot's last whole reply
// stays unclosed (its connection parked under that id) until the slot's next stream has opened and
// adopted the connection; closing it earlier would close the parked connection.
struct ConnectionSlot {
  bool busy = false;
  std::shared_ptr<net::ReadStream> lastStream;
};
std::vector<ConnectionSlot>& connectionSlots() {
  static auto& slots = *new std::vector<ConnectionSlot>;
  return slots;
}
// Ids apart from the HTTP client's, which counts up from 0.
constexpr long kFirstConnectionID = 1L << 40;

size_t takeConnectionSlot() {
  auto& slots = connectionSlots();
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].busy) {
      slots[i].busy = true;
      return i;
    }
  }
  slots.push_back({true, nullptr});
  return slots.size() - 1;
}

// A dropped indicator hears no more downloads.
void stopObserving(WINetworkActivityIndicator& indicator) {
  base::NotificationCenter::defaultCenter().removeObserver(&indicator);
}

constinit base::SharedInstance<WINetworkActivityIndicator> gActivityIndicator{stopObserving};

// Ties the shared indicator to the notifications: taken off them first, so it hears each once.
void observeActivity() {
  const auto indicator = gActivityIndicator.peek();
  if (!indicator) return;
  auto& center = base::NotificationCenter::defaultCenter();
  center.removeObserver(indicator.get(), WIWebImageDownloader::kStartNotification);
  center.removeObserver(indicator.get(), WIWebImageDownloader::kStopNotification);
  std::weak_ptr<WINetworkActivityIndicator> weak = indicator;
  center.addObserver(indicator, WIWebImageDownloader::kStartNotification, base::Value(),
                     [weak](const base::Notification&) {
                       if (auto i = weak.lock()) i->startActivity();
                     });
  center.addObserver(indicator, WIWebImageDownloader::kStopNotification, base::Value(),
                     [weak](const base::Notification&) {
                       if (auto i = weak.lock()) i->stopActivity();
                     });
}

base::Value partialInfo(long sequence) {
  return base::Value::fromDictionary(
      base::Dictionary::create({{"type", "partial"}, {"sequence", static_cast<long long>(sequence)}}));
}

}  // namespace

std::shared_ptr<WIWebImageDownloader> WIWebImageDownloader::downloaderWithURL(
    const base::URL& url, std::weak_ptr<WIWebImageDownloaderDelegate> delegate, base::Value userInfo,
    bool lowPriority) {
  auto downloader = std::make_shared<WIWebImageDownloader>(url);
  downloader->delegate_ = std::move(delegate);
  downloader->userInfo_ = std::move(userInfo);
  downloader->lowPriority_ = lowPriority;
  base::dispatchMainSync([&] {
    observeActivity();
    downloader->start();
  });
  return downloader;
}

void WIWebImageDownloader::setSharedActivityIndicator(std::shared_ptr<WINetworkActivityIndicator> indicator) {
  if (auto old = gActivityIndicator.set(std::move(indicator))) stopObserving(*old);
}

WIWebImageDownloader::WIWebImageDownloader(base::URL url) : url_(url), current_(std::move(url)) {}

WIWebImageDownloader::~WIWebImageDownloader() {
  stopConnection();
}

void WIWebImageDownloader::start() {
  current_ = url_;
  redirects_.restart();
  if (open(url_)) {
    post(kStartNotification);
    std::weak_ptr<WIWebImageDownloader> weak = weak_from_this();
    timeout_ = base::Timer::create(kTimeout, false, [weak](base::Timer&) {
      if (auto self = weak.lock())
        self->fail(
            base::Error::make(net::kNetworkErrorDomain, net::kURLErrorTimedOut, "The request timed out."));
    });
    base::RunLoop::current()->addTimer(timeout_,
                                       lowPriority_ ? base::kDefaultRunLoopMode : base::kCommonModes);
  } else if (auto d = delegate_.lock()) {
    d->imageDownloaderDidFailWithError(*this, nullptr);
  }
}

bool WIWebImageDownloader::open(const base::URL& url) {
  auto stream = net::ReadStream::create(net::HTTPMessage::request("GET", url));
  if (!stream) return false;
  if (!slot_) slot_ = takeConnectionSlot();
  stream->setPersistentConnectionID(kFirstConnectionID + static_cast<long>(*slot_));
  std::weak_ptr<WIWebImageDownloader> weak = weak_from_this();
  stream->setClient(
      net::kStreamEventHasBytesAvailable | net::kStreamEventErrorOccurred | net::kStreamEventEndEncountered,
      [weak](net::ReadStream& s, net::StreamEvent e) {
        if (auto self = weak.lock()) self->onEvent(s, e);
      });
  stream->scheduleInRunLoop(base::RunLoop::current(),
                            lowPriority_ ? base::kDefaultRunLoopMode : base::kCommonModes);
  if (!stream->open()) return false;
  // Opened, the stream has adopted the slot's parked connection (if still alive): the last stream may go.
  if (auto& last = connectionSlots()[*slot_].lastStream) {
    last->close();
    last.reset();
  }
  stream_ = std::move(stream);
  current_ = url;
  responded_ = false;
  return true;
}

void WIWebImageDownloader::onEvent(net::ReadStream& stream, net::StreamEvent event) {
  if (&stream != stream_.get()) return;
  // Keeps the stream alive while it is closed from inside its own callback.
  std::shared_ptr<net::ReadStream> keep = stream_;
  if (event == net::kStreamEventErrorOccurred) {
    fail(stream.error());
    return;
  }
  // The server is still sending: the time-out counts from now.
  if (timeout_) timeout_->setFireDate(base::now() + kTimeout);
  if (!responded_) {
    responded_ = true;
    if (auto head = stream.responseHeader(); head && !onResponse(*head)) return;
  }
  std::string chunk;
  while (stream_ == keep && stream.read(chunk, 256 * 1024) > 0) {
    if (imageData_.size() + chunk.size() > kMaxImageBytes) {
      fail(base::Error::make(net::kNetworkErrorDomain, net::kURLErrorDataLengthExceedsMaximum,
                             "The image is larger than the download limit."));
      return;
    }
    onData(chunk);
  }
  if (stream_ == keep && event == net::kStreamEventEndEncountered) onFinish();
}

bool WIWebImageDownloader::onResponse(const net::HTTPMessage& response) {
  const int status = response.statusCode();
  if (auto hop = redirects_.next(current_, "GET", response)) {
    if (!*hop) {
      fail(hop->error());
      return false;
    }
    stream_->close();
    stream_.reset();
    if (!open((*hop)->url)) fail(base::Error::make(net::kNetworkErrorDomain, net::kURLErrorUnsupportedURL));
    return false;
  }
  if (status >= 400) {
    stopConnection();
    post(kStopNotification);
    if (auto d = delegate_.lock())
      d->imageDownloaderDidFailWithError(*this, std::make_shared<base::Error>(kURLErrorDomain, status));
    imageData_.clear();
    return false;
  }
  expectedSize_ = 0;
  if (auto length = response.headerField("Content-Length")) {
    char* end = nullptr;
    unsigned long long n = std::strtoull(length->c_str(), &end, 10);
    if (end && *end == '\0' && n > 0 && n <= UINT32_MAX) expectedSize_ = static_cast<uint32_t>(n);
  }
  imageData_.clear();
  imageData_.reserve(std::min<size_t>(expectedSize_, kMaxImageBytes));
  return true;
}

void WIWebImageDownloader::onData(std::string_view chunk) {
  imageData_.append(chunk);
  auto d = delegate_.lock();
  if (progressive_ && expectedSize_ != 0 && d && d->answersPartialImage()) updatePartialImage(chunk);
}

void WIWebImageDownloader::updatePartialImage(std::string_view chunk) {
  if (!incremental_) {
    incremental_ = ui::IncrementalImageDecoder::create();
    chunk = imageData_;  // all bytes so far
  }
  if (incremental_->error() != ui::ImageDecodeError::None) return;
  if (incremental_->append(chunk) != ui::ImageDecodeError::None) return;
  if (width_ + height_ == 0 && incremental_->pixelWidth() > 0) {
    width_ = static_cast<unsigned long>(incremental_->pixelWidth());
    height_ = static_cast<unsigned long>(incremental_->pixelHeight());
  }
  if (width_ + height_ == 0 || imageData_.size() >= expectedSize_) return;
  ui::ImagePtr partial = incremental_->partialImage(1);
  auto count = ui::checkedPixelCount(width_, height_);
  if (!partial || !count) return;
  // The decoded part drawn at the top of a bitmap of the whole size; the rest stays transparent. The
  // size is within the decoders' limit; without the memory for it no partial picture is shown.
  auto canvas = ui::Pixels::allocate(*count, true);
  if (!canvas) return;
  const size_t w = width_, copyWidth = std::min<size_t>(w, partial->pixelWidth());
  const size_t rows = std::min<size_t>(height_, partial->pixelHeight());
  for (size_t y = 0; y < rows; ++y)
    std::memcpy(canvas->data() + y * w, partial->pixels().data() + y * partial->pixelWidth(), copyWidth * 4);
  ui::ImagePtr image =
      ui::Image::create(static_cast<int>(width_), static_cast<int>(height_), 1, std::move(*canvas), true);
  image = WIImageScale::scaledImage(image, url_.absoluteString());
  WIWebImageDecoder::sharedImageDecoder().decodeImage(image, weak_from_this(), partialInfo(++partialSent_));
}

void WIWebImageDownloader::onFinish() {
  stopConnection(true);
  post(kStopNotification);
  incremental_.reset();
  auto d = delegate_.lock();
  if (!d) return;
  d->imageDownloaderDidFinish(*this);
  if (cancelled_ || !d->answersFinishedImage()) return;
  // The bytes become an image on the decoder's queue, off the main thread. Without the memory to hand
  // them over the download fails: the delegate, waiting for the picture, hears why.
  try {
    WIWebImageDecoder::sharedImageDecoder().decodeImageData(base::Data(imageData_), url_.absoluteString(),
                                                            weak_from_this(), base::Value());
  } catch (const std::bad_alloc&) {
    d->imageDownloaderDidFailWithError(*this, net::posixError(ENOMEM));
  }
}

void WIWebImageDownloader::fail(const base::ErrorPtr& error) {
  if (!stream_) return;
  stopConnection();
  post(kStopNotification);
  if (auto d = delegate_.lock()) d->imageDownloaderDidFailWithError(*this, error);
  imageData_.clear();
  incremental_.reset();
}

void WIWebImageDownloader::stopConnection(bool keepConnection) {
  if (timeout_) timeout_->invalidate();
  timeout_.reset();
  if (stream_ && slot_ && keepConnection) {
    connectionSlots()[*slot_].lastStream = std::move(stream_);
  } else if (stream_) {
    stream_->close();
  }
  stream_.reset();
  if (slot_) connectionSlots()[*slot_].busy = false;
  slot_.reset();
}

void WIWebImageDownloader::cancel() {
  cancelled_ = true;
  if (!stream_) return;
  stopConnection();
  post(kStopNotification);
}

void WIWebImageDownloader::imageDecoder(WIWebImageDecoder&, const ui::ImagePtr& image,
                                        const base::Value& info) {
  if (cancelled_ || finished_) return;
  auto d = delegate_.lock();
  if (!d) return;
  if (info["type"].str() == "partial") {
    const long sequence = static_cast<long>(info["sequence"].longLongValue());
    if (sequence <= partialShown_) return;
    partialShown_ = sequence;
    d->imageDownloaderDidUpdatePartialImage(*this, image);
    return;
  }
  finished_ = true;
  d->imageDownloaderDidFinishWithImage(*this, image);
}
