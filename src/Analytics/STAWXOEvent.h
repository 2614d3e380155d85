#pragma once
// STAWXOEvent and its subclasses: every fact the usage analytics reports. An event knows its type
// number and writes itself as one JSON object with short keys: a common head written by the base
// class, then the fields its subclass adds in encode(), written straight as text (STAWXOEventJson)
// rather than gathered in a dictionary first. That text is what the store keeps and what the upload
// sends in batches.
//
// Events are built on the tracking thread and handed to the analytics queues; an event is not
// changed after it is submitted. The process-wide event counter ("idx") is atomic.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/collections.h"
#include "src/Analytics/STAWXORecords.h"

enum STAWXOEventType : int32_t {
  kSTAWXOEventBase = 0,
  kSTAWXOEventPageView = 1,
  kSTAWXOEventSessionEnv = 2,
  kSTAWXOEventError = 3,
  kSTAWXOEventCustom = 1000,
  kSTAWXOEventAddition = 1001,
  kSTAWXOEventAccount = 1001,
  kSTAWXOEventMonitorStat = 1002,
  kSTAWXOEventGameUser = 1003,
  kSTAWXOEventTestSpeed = 1004,
};

// One JSON object written as its members are put, in the order a key is first put; a key put again
// takes the new value in its first place (as a dictionary keeps its pairs). Values are written as the
// JSON codec writes them; a value it cannot write makes the whole text empty.
class STAWXOEventJson {
 public:
  void put(std::string_view key, const base::Value& value);
  void putIf(std::string_view key, const std::optional<std::string>& value) {
    if (value) put(key, *value);
  }
  // Every pair of the dictionary, in its order.
  void putAll(const base::Dictionary& pairs);
  // The object's text; empty when a value could not be written.
  std::string finish();

 private:
  struct Member {
    std::string key;
    size_t from = 0, to = 0;  // where its value's text is in out_
  };
  void writeValue(std::string& out, const base::Value& value);
  void writeString(std::string& out, std::string_view text);

  std::string out_ = "{";
  std::vector<Member> members_;
  bool failed_ = false;
};

class STAWXOEvent {
 public:
  STAWXOEvent();  // ts = now
  virtual ~STAWXOEvent() = default;

  uint32_t sid = 0;
  uint32_t ts = 0;
  std::optional<std::string> appkey;
  bool isRealTime = false;

  virtual int32_t getType() const { return kSTAWXOEventBase; }
  // Adds the subclass's keys.
  virtual void encode(STAWXOEventJson& /*json*/) const {}

  // The JSON text used when the event is sent: counts it first.
  std::string toJsonString() const { return toJsonString(true); }
  // The JSON text; `count` first adds 1 to the event counter. The store passes false.
  std::string toJsonString(bool count) const;

  // The last event number given out (1 before any; a new process starts again).
  static uint64_t currentCounter();
};

class STAWXOPageView : public STAWXOEvent {
 public:
  uint32_t duration = 0;
  std::optional<std::string> page, refer;
  int32_t getType() const override { return kSTAWXOEventPageView; }
  void encode(STAWXOEventJson& json) const override;
};

class STAWXOSessionEnv : public STAWXOEvent {
 public:
  int32_t getType() const override { return kSTAWXOEventSessionEnv; }
  void encode(STAWXOEventJson& json) const override;
};

class STAWXOErrorEvent : public STAWXOEvent {
 public:
  std::optional<std::string> error;
  int32_t attr = 0;  // 1 exception, 0 error
  std::optional<std::string> availableMemory, freeDiskSpace, processName;
  int32_t getType() const override { return kSTAWXOEventError; }
  void encode(STAWXOEventJson& json) const override;
};

class STAWXOCustomEvent : public STAWXOEvent {
 public:
  std::optional<std::string> eventID;
  std::shared_ptr<base::Array> args;
  std::shared_ptr<base::Dictionary> kvs;
  uint32_t duration = 0;
  int32_t getType() const override { return kSTAWXOEventCustom; }
  void encode(STAWXOEventJson& json) const override;
};

class STAWXOAdditionEvent : public STAWXOEvent {
 public:
  int32_t getType() const override { return kSTAWXOEventAddition; }
  void encode(STAWXOEventJson& json) const override;
};

class STAWXOAccountEvent : public STAWXOEvent {
 public:
  int32_t getType() const override { return kSTAWXOEventAccount; }
  void encode(STAWXOEventJson& json) const override;
};

class STAWXOMonitorStatEvent : public STAWXOEvent {
 public:
  std::optional<STAWXOAppMonitorStat> stat;
  int32_t getType() const override { return kSTAWXOEventMonitorStat; }
  void encode(STAWXOEventJson& json) const override;
};

class STAWXOGameUserEvent : public STAWXOEvent {
 public:
  std::optional<std::string> uid, world, level;
  int32_t getType() const override { return kSTAWXOEventGameUser; }
  void encode(STAWXOEventJson& json) const override;
};

class STAWXOTestSpeedEvent : public STAWXOEvent {
 public:
  std::optional<std::string> sp, op, cn;
  int32_t getType() const override { return kSTAWXOEventTestSpeed; }
  void encode(STAWXOEventJson& json) const override;
};
