#pragma once
// WBSDKStatisticsRecordManager: the Weibo kit's usage statistics of the host app. It makes records of
// app starts and ends (on every move to the foreground and the background), page views and events,
// hands them to the statistics store, and uploads the last day's records on a repeating timer.
//
// One instance per process, made by the first sharedManager() whatever the settings; from then on it
// records app starts and ends and runs its timer for the life of the process, also while statistics
// are disabled (the setting only makes sharedManager() answer null).
//
// Threads: the public record calls may come from any thread; they queue their work on the serial
// "wbsdk_statistics_io_queue", which alone touches the open page views. The upload timer always
// runs on the main run loop, whichever thread restarts it. An upload runs on the main thread, reads
// its records on the database queue, hands them over on the manager's queue, and takes the answer
// on the main thread.
//
// Upload rules: at most one upload at a time (a run that starts while one is in flight ends at
// once); none within 90 s of the last accepted one; records of the last 86400 s; an accepted upload
// deletes exactly the records it sent, by their keys; a refused one changes nothing.
//
// Where the records go is a seam: setUploader() takes a function that sends them and answers once,
// on any thread, whether the server accepted them. The manager starts with httpUploader(); without
// an uploader every upload is refused.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/dispatch.h"
#include "platform/base/error.h"
#include "platform/base/shared_instance.h"
#include "platform/base/timer.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/WeiboSDK/storage/WBSDKStatisticsRecord.h"

class WBSDKDBObjectStore;

inline constexpr const char* kWBSDKStatisticsEnabledKey = "WBSDKStatisticsManagerEnabled";
inline constexpr const char* kWBSDKStatisticsDebugLogEnabledKey = "WBSDKStatisticsManagerDebugLogEnabled";
inline constexpr const char* kWBSDKStatisticsChannelIDKey = "WBSDKStatisticsManagerChannelID";
inline constexpr const char* kWBSDKStatisticsVersionStringKey = "WBSDKStatisticsManagerVersionString";
inline constexpr const char* kWBSDKStatisticsFrequencyKey = "WBSDKStatisticsManagerFrquency";
inline constexpr const char* kWBSDKStatisticsLastUploadSuccessTimestampKey =
    "WBSDKStatisticsManagerLastUploadSuccessTimestamp";
inline constexpr const char* kWBSDKStatisticsFrequencyDidChangeNotification =
    "WBSDKStatisticsManagerFrquencyDidChangeNotification";
// The upload: a POST of the gzipped document to this path under the Open API URL of the settings,
// with the app key as "source" in the query.
inline constexpr const char* kWBSDKStatisticsUploadPath = "2/proxy/sdk/statistic.json";
inline constexpr double kWBSDKStatisticsUploadTimeout = 20;

inline constexpr double kWBSDKStatisticsDefaultFrequency = 600;
inline constexpr double kWBSDKStatisticsMinFrequency = 90;
inline constexpr double kWBSDKStatisticsMaxFrequency = 28800;
inline constexpr double kWBSDKStatisticsUploadGap = 90;
inline constexpr double kWBSDKStatisticsWindow = 86400;

// The host app's facts an upload document carries.
struct WBSDKStatisticsAppFacts {
  std::optional<std::string> aid;
  std::optional<std::string> appKey;
  std::optional<std::string> bundleID;
  std::string keyHash;
  std::string channel;
  std::string version;
};

class WBSDKStatisticsRecordManager : public std::enable_shared_from_this<WBSDKStatisticsRecordManager> {
 public:
  using Records = std::vector<std::shared_ptr<WBSDKStatisticsRecord>>;
  using ResultBlock = std::function<void(bool accepted)>;
  using Uploader = std::function<void(const Records& records, ResultBlock result)>;

  // Makes the one instance on the first call (whatever the setting); answers it only while
  // "WBSDKStatisticsManagerEnabled" is on.
  static std::shared_ptr<WBSDKStatisticsRecordManager> sharedManager();
  // The instance when made, enabled or not (tests and the runner).
  static std::shared_ptr<WBSDKStatisticsRecordManager> existingManager();
  // Test hook: stops the instance (timer, observers), lets its queued work run out and forgets it;
  // with the store's and database's hooks this is a killed process.
  static void resetForTesting();

  ~WBSDKStatisticsRecordManager();
  WBSDKStatisticsRecordManager(const WBSDKStatisticsRecordManager&) = delete;
  WBSDKStatisticsRecordManager& operator=(const WBSDKStatisticsRecordManager&) = delete;

  // ---- Records (queued on the manager's queue)
  void beginLogPageView(const std::string& pageID);
  void endLogPageView(const std::string& pageID);
  void beginLogEvent(const std::optional<std::string>&, const std::optional<std::string>&,
                     const std::shared_ptr<base::Dictionary>&) {}
  void endLogEvent(const std::optional<std::string>&, const std::optional<std::string>&,
                   const std::shared_ptr<base::Dictionary>&) {}
  void event(const std::optional<std::string>& eventID, const std::optional<std::string>& pageID,
             const std::shared_ptr<base::Dictionary>& userInfo);
  void startApp();
  void endApp();
  // "%@_%@_%d": page, event, type.
  static std::string keyForRecordWithEventID(const std::optional<std::string>& eventID,
                                             const std::optional<std::string>& pageID, int32_t recordType);

  // ---- Settings, read each time
  static bool enableDebugLog();
  static std::string channelID();
  static std::string versionString();
  // The stored interval when within 90..28800 s, else 600.
  static double uploadFrequency();
  static double lastUploadSuccessTimestamp();
  static void setLastUploadSuccessTimestamp(double timestamp);

  // ---- Upload
  // True when more than 90 s passed since the last accepted upload (else logs the refusal).
  bool canUpload(double time);
  void upload();
  void forceUpload() { upload(); }
  void uploadTimerFired() { upload(); }
  // A new repeating timer with the current interval, on the main run loop.
  void resetTimer();
  void setUploader(Uploader uploader);
  // The kit's own uploader: on the main thread, the document of the records (aid from getWeiboAid,
  // the registered app key, the bundle identifier, key hash, channel and version) gzipped and POSTed
  // over WBHttpRequest with "Content-Encoding: gzip" and a 20 s time-out. Accepted only when the
  // reply is a JSON object whose "result" is the string "OK"; a transport failure, a reply without
  // that, an error reply, and a missing Open API URL setting are refusals.
  static Uploader httpUploader();
  // Whether a reply body accepts the upload.
  static bool isAcceptingReply(const base::Value& reply);
  // Whether the request's outcome accepts the upload: no error and an accepting reply.
  static bool uploadAccepted(const base::Value& reply, const base::ErrorPtr& error) {
    return !error && isAcceptingReply(reply);
  }
  // Hands the records to the uploader; `result` gets its answer (false without an uploader).
  void postLogsToServerWithRecords(const Records& records, ResultBlock result);
  bool isUploading() const { return uploading_.load(); }

  // ---- The upload's formats
  // The 7-character signature of an upload made at `timestamp`.
  static std::string uploadSign(const std::optional<std::string>& aid, const std::string& appKey,
                                const std::string& salt, long timestamp);
  // The document's JSON text; none without the salt setting.
  static std::optional<std::string> uploadFormatWithRecords(const Records& records, long timestamp,
                                                            const WBSDKStatisticsAppFacts& facts);
  static std::optional<std::string> uploadFormatForRecord(const WBSDKStatisticsRecord& record);
  // "k:v|k:v" in the dictionary's order; empty for none.
  static std::string uploadFormatForRecordUserInfo(const std::shared_ptr<base::Dictionary>& userInfo);

  // Waits for the record work queued so far (tests).
  void waitUntilIdle();
  // Records of pages begun and not yet ended (tests).
  size_t openPageCount();

 private:
  // The process's manager (see sharedManager).
  static base::SharedInstance<WBSDKStatisticsRecordManager> shared_;

  WBSDKStatisticsRecordManager();
  void start();
  void stop();
  void addRecord(int32_t type);

  base::SerialQueue io_queue{"wbsdk_statistics_io_queue"};
  std::shared_ptr<WBSDKDBObjectStore> store_;
  std::map<std::string, std::shared_ptr<WBSDKStatisticsRecord>> recordsDict;  // io_queue only
  std::vector<std::shared_ptr<const void>> observers_;
  std::mutex mutex_;  // guards the two below
  std::shared_ptr<base::Timer> uploadTimer;
  Uploader uploader_;
  std::atomic<bool> uploading_{false};
};
