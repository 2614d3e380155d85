/*
 * Runs the kit's background tasks one at a time through a process-wide slot and line, and carries
 * out the three jobs. internalMain takes the slot or joins the line. finish gives the slot up,
 * posts the next waiting task, and lets go of the finished task on a later loop turn. Each preview
 * task starts one RezevazRequest and a time-out. Whichever of answer, failure, size limit or
 * time-out comes first calls resendShareMessage, which moves the message out so no later call
 * sends it again. The presence task gathers the connection's bytes up to a cap and hands the
 * parsed answer to a weakly held delegate.
 */
#include "src/QQApi/QQApiTask.h"

#include <cstdlib>
#include <deque>

#include "platform/base/runloop.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/base/timer.h"
#include "platform/ui/image.h"
#include "src/QQApi/QQApiImageScaler.h"
#include "src/QQApi/QQApiInterface.h"
#include "src/QQApi/QQApiLog.h"
#include "src/QQApi/QQOpenApiUtility.h"
#include "src/QQServices/TCSettingKeys.h"

namespace {

// The code sendMessage answers when no engine has been installed.
constexpr int32_t kResendWithoutEngine = -1;
constexpr const char* kUploadSharePreviewPath = "/qqconnectopen/upload_share_image";

// The running task and those waiting for it: process-wide, so base::resetSharedInstances() drops them.
struct Queue {
  std::shared_ptr<QQApiTask> running;
  std::deque<std::shared_ptr<QQApiTask>> waiting;
};
// resetForTesting resets this instance, which drops the running task and every waiting one
// together.
constinit base::SharedInstance<Queue> gQueue;

Queue& queue() {
  return *gQueue.get();
}

// The engine that resends a message: set by the kit, kept across resets.
QQApiTask::SendMessageFunction& sendFunction() {
  // Allocated once and never deleted, so the installed function stays valid during static
  // destruction and resetForTesting leaves it alone.
  static auto& send = *new QQApiTask::SendMessageFunction;
  return send;
}

}  // namespace

// The flag is kept apart from associatedTask, so isAssociatedWithTask depends only on it.
void setAssociatedTask(QQApiMessage& message, const std::shared_ptr<QQApiTask>& task) {
  message.associatedTask = task;
  message.hasAssociatedTask = true;
}

bool isAssociatedWithTask(const QQApiMessage& message) {
  return message.hasAssociatedTask;
}

// ---- QQApiTask ----------------------------------------------------------------------------------

void QQApiTask::postOnMainThread(const std::shared_ptr<QQApiTask>& task) {
  LW_DCHECK_MAIN_THREAD();
  if (!task) return;
  // The lambda holds a shared_ptr, so the task lives until the loop runs it even after the caller
  // lets go; a null task is ignored.
  base::RunLoop::main()->perform([task] { task->internalMain(); }, base::kDefaultRunLoopMode);
}

void QQApiTask::internalMain() {
  LW_DCHECK_MAIN_THREAD();
  Queue& s = queue();
  // A task that already holds the slot and is posted again is ignored, so it never waits in line
  // behind itself.
  if (s.running.get() == this) return;
  if (s.running) {
    // Another task runs: this one takes its turn after it, never dropped.
    s.waiting.push_back(shared_from_this());
    return;
  }
  // The slot's shared_ptr keeps the task alive while main() waits on asynchronous work; the slot
  // is freed only by finish().
  s.running = shared_from_this();
  main();
}

void QQApiTask::finish() {
  LW_DCHECK_MAIN_THREAD();
  // finished_ makes a second call do nothing, e.g. a failure callback and a time-out that both
  // reach resendShareMessage.
  if (finished_) return;
  finished_ = true;
  Queue& s = queue();
  // Only the task in the slot hands the slot on.
  if (s.running.get() != this) return;
  // Let go only after this call: the task may be finishing inside its own callback.
  auto self = std::move(s.running);
  if (!s.waiting.empty()) {
    auto next = std::move(s.waiting.front());
    s.waiting.pop_front();
    // The next task starts on a later loop turn through postOnMainThread, not inside this call.
    postOnMainThread(next);
  }
  // The empty lambda holds the last reference taken from the slot, so the task is destroyed on a
  // later turn, after the current call stack has unwound.
  base::RunLoop::main()->perform([self] {}, base::kDefaultRunLoopMode);
}

void QQApiTask::setSendMessageFunction(SendMessageFunction send) {
  LW_DCHECK_MAIN_THREAD();
  sendFunction() = std::move(send);
}

std::shared_ptr<QQApiTask> QQApiTask::runningTask() {
  LW_DCHECK_MAIN_THREAD();
  return queue().running;
}

size_t QQApiTask::waitingTaskCount() {
  LW_DCHECK_MAIN_THREAD();
  return queue().waiting.size();
}

void QQApiTask::resetForTesting() {
  LW_DCHECK_MAIN_THREAD();
  gQueue.reset();
}

int32_t QQApiTask::sendMessage(const std::shared_ptr<QQApiMessage>& message) {
  // An empty std::function tests false, so with no engine installed the code is
  // kResendWithoutEngine.
  const int32_t code = sendFunction() ? sendFunction()(message) : kResendWithoutEngine;
  QQAPI_LOG("preview task resent the message: %d", code);
  return code;
}

// ---- QQApiPreviewTask ---------------------------------------------------------------------------

QQApiPreviewTask::QQApiPreviewTask(std::shared_ptr<QQApiMessage> urlMsg) : urlMsg_(std::move(urlMsg)) {
  LW_DCHECK_MAIN_THREAD();
}

// The delegate is cleared before cancelling, so the cancelled request cannot call back into a task
// that is being destroyed.
QQApiPreviewTask::~QQApiPreviewTask() {
  if (request_) {
    request_->setDelegate({});
    request_->cancel();
  }
}

std::shared_ptr<QQApiURLObject> QQApiPreviewTask::urlObject() const {
  LW_DCHECK_MAIN_THREAD();
  // Null once the message has been resent (urlMsg_ moved out), or when its object is not a
  // QQApiURLObject.
  return urlMsg_ ? std::dynamic_pointer_cast<QQApiURLObject>(urlMsg_->object) : nullptr;
}

// The aliasing constructor shares ownership with the task while pointing at its delegate base, so
// the request's weak pointer expires exactly when the task dies.
std::weak_ptr<RezevazRequestDelegate> QQApiPreviewTask::weakDelegate() {
  return std::shared_ptr<RezevazRequestDelegate>(shared_from_this(),
                                                 static_cast<RezevazRequestDelegate*>(this));
}

void QQApiPreviewTask::start(std::shared_ptr<RezevazRequest> request) {
  // Any earlier request is dropped first, so only one request at a time can call back.
  dropRequest();
  request_ = std::move(request);
  // The time-out first: a request that fails at once resends, and the resend cancels it.
  std::weak_ptr<QQApiTask> weak = weak_from_this();
  // Keyed by the weak pointer that resendShareMessage later passes to
  // cancelPreviousPerformRequests; the lambda locks it, so a task that is already gone does
  // nothing.
  base::performAfterDelay(weak, kTimeout, [weak] {
    if (auto task = std::static_pointer_cast<QQApiPreviewTask>(weak.lock())) task->onTimeout();
  });
  auto running = request_;  // connect() may end in a resend that drops request_
  running->connect();
}

void QQApiPreviewTask::dropRequest() {
  if (!request_) return;
  request_->setDelegate({});
  request_->cancel();
  // Released on the loop's next turn: this may run inside one of the request's own callbacks.
  base::RunLoop::main()->perform([request = std::move(request_)] {}, base::kDefaultRunLoopMode);
}

// On time-out the request is abandoned and the message goes out as it stands.
void QQApiPreviewTask::onTimeout() {
  LW_DCHECK_MAIN_THREAD();
  dropRequest();
  resendShareMessage();
}

void QQApiPreviewTask::resendShareMessage() {
  LW_DCHECK_MAIN_THREAD();
  if (urlObject()) {
    // After the move urlObject() is null, so a later call from another callback skips the send and
    // only finishes.
    auto message = std::move(urlMsg_);
    urlMsg_.reset();
    // Marks this send as the task's resend, so it can be told apart from a first send.
    setAssociatedTask(*message, shared_from_this());
    sendMessage(message);
  }
  // Cancels the pending time-out, so it cannot fire after the task has finished; finish() itself
  // does nothing on a repeat call.
  base::cancelPreviousPerformRequests(weak_from_this());
  finish();
}

// ---- QQApiTaskDownloadURLObjectPreviewData ------------------------------------------------------

void QQApiTaskDownloadURLObjectPreviewData::main() {
  // With no URL object or no preview URL there is nothing to fetch, and the task finishes without
  // calling resendShareMessage.
  auto object = urlObject();
  if (!object || !object->previewImageURL) {
    finish();
    return;
  }
  start(RezevazRequest::getRequestWithParams(nullptr, "GET", weakDelegate(), *object->previewImageURL));
}

void QQApiTaskDownloadURLObjectPreviewData::requestDidReceiveResponse(RezevazRequest& /*request*/,
                                                                      const net::HTTPMessage& response) {
  LW_DCHECK_MAIN_THREAD();
  // atoll turns a non-numeric header into 0, which passes. A declared "2097152" exceeds 1048576
  // and stops the download before any body is read.
  if (auto length = response.headerField("Content-Length")) {
    const long long declared = std::atoll(length->c_str());
    if (declared > kMaxPreviewBytes) tooLarge(declared);
  }
}

void QQApiTaskDownloadURLObjectPreviewData::requestDidWriteData(RezevazRequest& /*request*/,
                                                                long long /*bytesWritten*/,
                                                                long long totalBytesWritten,
                                                                long long /*expectedTotalBytes*/) {
  LW_DCHECK_MAIN_THREAD();
  // The running total also stops a server that sent no Content-Length, or a false one, e.g. once
  // 1048577 bytes have arrived.
  if (totalBytesWritten > kMaxPreviewBytes) tooLarge(totalBytesWritten);
}

void QQApiTaskDownloadURLObjectPreviewData::tooLarge(long long bytes) {
  QQAPI_LOG("preview image is too big (%lld bytes), sent without it", bytes);
  dropRequest();
  resendShareMessage();
}

void QQApiTaskDownloadURLObjectPreviewData::requestDidLoadRawResponse(RezevazRequest& /*request*/,
                                                                      const base::Data& data) {
  LW_DCHECK_MAIN_THREAD();
  auto object = urlObject();
  // The data is kept only when it is within the limit and decodes as an image; otherwise
  // previewImageData is left as it was and the message is resent anyway.
  if (object && static_cast<long long>(data.size()) <= kMaxPreviewBytes && ui::Image::imageWithData(data))
    object->previewImageData = data;
  resendShareMessage();
}

void QQApiTaskDownloadURLObjectPreviewData::requestDidFailWithError(RezevazRequest& /*request*/,
                                                                    const base::ErrorPtr& /*error*/) {
  LW_DCHECK_MAIN_THREAD();
  resendShareMessage();
}

// ---- QQApiTaskUploadURLObjectPreviewData --------------------------------------------------------

void QQApiTaskUploadURLObjectPreviewData::main() {
  // Without preview data there is nothing to upload, so the task just finishes.
  auto object = urlObject();
  if (!object || !object->previewImageData) {
    finish();
    return;
  }
  ui::ImagePtr image = ui::Image::imageWithData(*object->previewImageData);
  std::optional<base::Data> jpeg;
  if (image) {
    // A failure at decoding, scaling or JPEG encoding leaves jpeg empty.
    if (auto scaled = QQApiScaleImage(image, 140, 140)) jpeg = ui::jpegRepresentation(*scaled, 0.8);
  }
  if (!jpeg) {
    // Data that is not a picture is removed before the resend. The resend is posted to a later
    // loop turn instead of running inside main(), and the captured pointer keeps the task alive
    // until then.
    object->previewImageData.reset();
    base::RunLoop::main()->perform(
        [self = shared_from_this()] {
          std::static_pointer_cast<QQApiPreviewTask>(self)->resendShareMessage();
        },
        base::kDefaultRunLoopMode);
    return;
  }
  auto params = base::Dictionary::create({{"share_image", *jpeg}});
  // The host comes from the settings (or their default), and the upload path is appended to it.
  const std::string url =
      qqSetting(kQQOpenApiOriginSetting, kQQOpenApiOriginDefault) + kUploadSharePreviewPath;
  start(RezevazRequest::getRequestWithParams(params.get(), "POST", weakDelegate(), url));
}

std::optional<std::string> QQApiTaskUploadURLObjectPreviewData::previewURLFromAnswer(
    const base::Value& result) {
  LW_DCHECK_MAIN_THREAD();
  // Each level checks the value's kind before going deeper, so a missing key or a wrong type
  // anywhere gives none; e.g. {"result":{"url":5}} gives none.
  const base::Dictionary* answer = result.dictionary();
  const base::Value* inner = answer ? answer->objectForKey("result") : nullptr;
  const base::Dictionary* innerDict = inner ? inner->dictionary() : nullptr;
  const base::Value* url = innerDict ? innerDict->objectForKey("url") : nullptr;
  if (url && url->isString()) return url->str();
  return std::nullopt;
}

void QQApiTaskUploadURLObjectPreviewData::requestDidLoad(RezevazRequest& /*request*/,
                                                         const base::Value& result,
                                                         const base::Data& /*data*/) {
  LW_DCHECK_MAIN_THREAD();
  // With no url in the answer, the message is resent with its preview data unchanged.
  if (auto url = previewURLFromAnswer(result)) {
    if (auto object = urlObject()) object->previewImageURL = std::move(url);
  }
  resendShareMessage();
}

void QQApiTaskUploadURLObjectPreviewData::requestDidFailWithError(RezevazRequest& /*request*/,
                                                                  const base::ErrorPtr& /*error*/) {
  LW_DCHECK_MAIN_THREAD();
  resendShareMessage();
}

// ---- QQApiTaskGetQQUinOnlineStatues -------------------------------------------------------------

QQApiTaskGetQQUinOnlineStatues::QQApiTaskGetQQUinOnlineStatues(std::vector<std::string> uins,
                                                               std::weak_ptr<QQApiInterfaceDelegate> delegate)
    : uins_(std::move(uins)), delegate_(std::move(delegate)) {
  LW_DCHECK_MAIN_THREAD();
}

QQApiTaskGetQQUinOnlineStatues::~QQApiTaskGetQQUinOnlineStatues() {
  if (connection_) connection_->cancel();
}

void QQApiTaskGetQQUinOnlineStatues::main() {
  // Any previous connection and buffer are cleared, so a repeated main() starts empty.
  if (connection_) connection_->cancel();
  connection_.reset();
  data_.clear();
  // If the built address does not parse, the task ends and no delegate is called.
  auto url = base::URL::parse(QQOpenApiUtility::urlStringWithQQUinsArray(uins_));
  if (!url) {
    finish();
    return;
  }
  net::URLRequest request{.url = *url, .timeoutInterval = kTimeout};
  connection_ = net::URLConnection::start(
      std::move(request), std::shared_ptr<net::URLConnectionDelegate>(
                              shared_from_this(), static_cast<net::URLConnectionDelegate*>(this)));
}

void QQApiTaskGetQQUinOnlineStatues::connectionDidReceiveData(net::URLConnection& /*connection*/,
                                                              std::string_view data) {
  LW_DCHECK_MAIN_THREAD();
  // The check is written as a subtraction so it cannot overflow. data_.size() never exceeds
  // kMaxReplyBytes here: with 60000 bytes held, a 6000-byte chunk is over 65536 - 60000 = 5536 and
  // is refused.
  if (data.size() > kMaxReplyBytes - data_.size()) {
    // Not a presence answer: stop reading and answer no one, as for a failed query.
    QQAPI_LOG("online status answer is too large");
    connection_->cancel();
    connection_.reset();
    data_.clear();
    finish();
    return;
  }
  if (data_.empty()) data_.reserve(2048);
  data_.append(data);
}

void QQApiTaskGetQQUinOnlineStatues::connectionDidFinishLoading(net::URLConnection& /*connection*/) {
  LW_DCHECK_MAIN_THREAD();
  connection_.reset();
  // Bytes that are not UTF-8 make no text, and no text answers an empty dictionary.
  const std::string text = base::isValidUTF8(data_) ? data_ : std::string();
  QQAPI_LOG("resultStr:%s", text.c_str());
  auto response = QQOpenApiUtility::dictionaryWithReturnString(text, uins_);
  // The delegate is held weakly; if it is gone the answer is dropped, but the task still finishes.
  if (auto delegate = delegate_.lock()) delegate->isOnlineResponse(response);
  data_.clear();
  finish();
}

void QQApiTaskGetQQUinOnlineStatues::connectionDidFailWithError(net::URLConnection& /*connection*/,
                                                                const base::ErrorPtr& /*error*/) {
  LW_DCHECK_MAIN_THREAD();
  // A failed query clears its state and finishes without calling the delegate.
  connection_.reset();
  data_.clear();
  finish();
}
