#pragma once
// The QQ messaging kit's background jobs: fetching a URL object's preview picture before the message
// goes to QQ, uploading such a preview so that it travels as a URL, and asking the vendor's presence
// service whether QQ numbers are online.
//
// One task runs at a time. postOnMainThread() queues internalMain() on the main run loop; there the
// task takes the one slot, or, while another task holds it, waits in line (first come, first
// served) and runs as soon as the slot is free. A task holds the slot (which keeps it alive) until
// it has handed its result on; its own time-out or its connection's bounds that.
//
// The preview tasks send their message again through the kit's send engine, reached through one
// seam: setSendMessageFunction() installs the engine's entry (QQApi sendMessage). A resend marks the
// message as resent by a task (the engine then starts no second download for it), happens once
// (whichever of the answer and the time-out comes first), and its code is logged. Without an
// engine the resend answers -1.
//
// Main thread only: tasks run, and their network callbacks and time-outs arrive, on the main loop.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/url_connection.h"
#include "src/QQApi/QQApiInterfaceObject.h"
#include "src/QQServices/RezevazRequest.h"

class QQApiInterfaceDelegate;
class QQApiTask;

// Marks the message as resent by `task` (not retained); the mark stays after the task is gone.
void setAssociatedTask(QQApiMessage& message, const std::shared_ptr<QQApiTask>& task);
bool isAssociatedWithTask(const QQApiMessage& message);

class QQApiTask : public std::enable_shared_from_this<QQApiTask> {
 public:
  // The send engine's entry: sends the message, answers the engine's result code.
  using SendMessageFunction = std::function<int32_t(const std::shared_ptr<QQApiMessage>&)>;

  virtual ~QQApiTask() = default;

  // Queues internalMain() on the main run loop; the queued call keeps the task alive.
  static void postOnMainThread(const std::shared_ptr<QQApiTask>& task);
  // Takes the slot and runs main(), or waits in line for the slot.
  void internalMain();
  virtual void cancel() {}

  static void setSendMessageFunction(SendMessageFunction send);
  // The task in the slot (none when it is free) and the tasks waiting for it.
  static std::shared_ptr<QQApiTask> runningTask();
  static size_t waitingTaskCount();
  // Empties the slot and the line (tests); the engine's entry stays.
  static void resetForTesting();

 protected:
  // The job; it ends with finish(), on every road.
  virtual void main() = 0;
  // Gives the slot up and starts the next waiting task on the main loop's next turn. Once only.
  void finish();
  // Sends the message through the engine's entry, logs the code, and answers it.
  static int32_t sendMessage(const std::shared_ptr<QQApiMessage>& message);

 private:
  bool finished_ = false;
};

// What the two preview tasks share: the message, its request, the 5 s time-out and the resend.
class QQApiPreviewTask : public QQApiTask, public RezevazRequestDelegate {
 public:
  static constexpr double kTimeout = 5.0;

  explicit QQApiPreviewTask(std::shared_ptr<QQApiMessage> urlMsg);
  ~QQApiPreviewTask() override;
  // None once the message has been resent.
  const std::shared_ptr<QQApiMessage>& urlMsg() const { return urlMsg_; }
  // The URL object of the message; none when it holds none.
  std::shared_ptr<QQApiURLObject> urlObject() const;

  void onTimeout();
  void resendShareMessage();

 protected:
  // Starts `request` and the time-out.
  void start(std::shared_ptr<RezevazRequest> request);
  // Clears the request's delegate, cancels it and lets it go.
  void dropRequest();
  std::weak_ptr<RezevazRequestDelegate> weakDelegate();

  std::shared_ptr<QQApiMessage> urlMsg_;
  std::shared_ptr<RezevazRequest> request_;
};

// Fetches the URL object's previewImageURL into its previewImageData, then resends the message.
// The download stops at kMaxPreviewBytes (the send engine's own preview limit): a larger preview, an
// answer that is not a picture, a failure or the time-out leaves the message without a preview.
class QQApiTaskDownloadURLObjectPreviewData : public QQApiPreviewTask {
 public:
  static constexpr long long kMaxPreviewBytes = 1048576;

  using QQApiPreviewTask::QQApiPreviewTask;

  void requestDidReceiveResponse(RezevazRequest& request, const net::HTTPMessage& response) override;
  void requestDidWriteData(RezevazRequest& request, long long bytesWritten, long long totalBytesWritten,
                           long long expectedTotalBytes) override;
  bool wantsDecodedReply() const override { return false; }
  void requestDidLoadRawResponse(RezevazRequest& request, const base::Data& data) override;
  void requestDidFailWithError(RezevazRequest& request, const base::ErrorPtr& error) override;

 protected:
  void main() override;

 private:
  // A preview past the limit: stop reading and send without it.
  void tooLarge(long long bytes);
};

// Uploads the URL object's previewImageData (scaled to 140 x 140, JPEG 0.8) to the connect CGI
// ("/qqconnectopen/upload_share_image" on the open API host); the answer's result.url becomes the
// previewImageURL. The message is resent in every case; data that is no picture is dropped first.
class QQApiTaskUploadURLObjectPreviewData : public QQApiPreviewTask {
 public:
  using QQApiPreviewTask::QQApiPreviewTask;

  // The preview's address in the connect CGI's answer: the "url" text of its "result" object.
  static std::optional<std::string> previewURLFromAnswer(const base::Value& result);
  void requestDidLoad(RezevazRequest& request, const base::Value& result, const base::Data& data) override;
  void requestDidFailWithError(RezevazRequest& request, const base::ErrorPtr& error) override;

 protected:
  void main() override;
};

// Asks the presence service ("/getonline") about QQ numbers and hands the answer, a dictionary of
// number to "YES"/"NO", to the delegate's isOnlineResponse (not retained). A failed query, or an
// answer larger than kMaxReplyBytes, reaches no delegate.
class QQApiTaskGetQQUinOnlineStatues : public QQApiTask, public net::URLConnectionDelegate {
 public:
  static constexpr double kTimeout = 60.0;
  static constexpr size_t kMaxReplyBytes = 64 * 1024;

  QQApiTaskGetQQUinOnlineStatues(std::vector<std::string> uins,
                                 std::weak_ptr<QQApiInterfaceDelegate> delegate);
  ~QQApiTaskGetQQUinOnlineStatues() override;

  void connectionDidReceiveData(net::URLConnection& connection, std::string_view data) override;
  void connectionDidFinishLoading(net::URLConnection& connection) override;
  void connectionDidFailWithError(net::URLConnection& connection, const base::ErrorPtr& error) override;

 protected:
  void main() override;

 private:
  std::vector<std::string> uins_;
  std::weak_ptr<QQApiInterfaceDelegate> delegate_;
  std::shared_ptr<net::URLConnection> connection_;
  std::string data_;
};
