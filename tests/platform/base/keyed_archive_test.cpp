#include "platform/base/keyed_archive.h"

#include <gtest/gtest.h>

#include "platform/base/plist.h"

using base::Array;
using base::Dictionary;
using base::KeyedArchiver;
using base::KeyedUnarchiver;
using base::Value;

namespace {

// A small archivable class, as a kit's message object would be.
class Message : public base::Archivable {
 public:
  std::string title;
  long long kind = 0;
  Value payload;

  std::string className() const override { return "TestMessage"; }
  void encodeWithCoder(KeyedArchiver& coder) const override {
    coder.encodeObject(title, "title");
    coder.encodeInteger(kind, "kind");
    coder.encodeObject(payload, "payload");
  }
  static void registerIt() {
    KeyedUnarchiver::registerClass("TestMessage", [](KeyedUnarchiver& coder) {
      auto m = std::make_shared<Message>();
      m->title = coder.decodeObjectForKey("title").str();
      m->kind = coder.decodeIntegerForKey("kind");
      m->payload = coder.decodeObjectForKey("payload");
      return m;
    });
  }
};

Value roundTrip(const Value& v) {
  std::string error;
  auto data = KeyedArchiver::archivedDataWithRootObject(v, &error);
  EXPECT_TRUE(data) << error;
  if (!data) return Value();
  Value back = KeyedUnarchiver::unarchiveObjectWithData(*data, &error);
  EXPECT_FALSE(back.isNil()) << error;
  return back;
}

base::Data archiveOf(const Value& objects, const Value& root = Value(base::PlistUID::create(1))) {
  auto d = Dictionary::create({{"$archiver", "NSKeyedArchiver"},
                               {"$version", 100000},
                               {"$top", Dictionary::create({{"root", root}})},
                               {"$objects", objects}});
  return *base::plist::writeBinary(Value(d));
}

// A newer app's subclass of a class this app has.
class NewerMessage : public Message {
 public:
  std::string className() const override { return "TestMessageV2"; }
  std::vector<std::string> classHierarchy() const override {
    return {"TestMessageV2", "TestMessage", "NSObject"};
  }
};

}  // namespace

TEST(KeyedArchive, RoundTripsPropertyValuesAndObjects) {
  Message::registerIt();
  auto msg = std::make_shared<Message>();
  msg->title = "分享";
  msg->kind = -3;
  msg->payload = Value(base::Data("\x01\x02", 2));
  auto shared = Array::create({"x"});
  Value tree(Dictionary::create({{"n", 1},
                                 {"d", 2.5},
                                 {"b", true},
                                 {"s", "text"},
                                 {"null", Value::null()},
                                 {"date", Value::date(1000000)},
                                 {"list", Array::create({1, "two", Array::create()}, false)},
                                 {"same1", shared},
                                 {"same2", shared},
                                 {"msg", msg}}));
  Value back = roundTrip(tree);
  EXPECT_EQ(back["n"].intValue(), 1);
  EXPECT_EQ(back["d"].doubleValue(), 2.5);
  EXPECT_TRUE(back["null"].isNull());
  EXPECT_EQ(back["date"].dateValue(), 1000000);
  EXPECT_EQ(back["list"], tree["list"]);
  EXPECT_TRUE(back["same1"].array()->isMutable());
  // One object written once and read back as one object.
  EXPECT_EQ(back["same1"].array(), back["same2"].array());
  auto m = back["msg"].as<Message>();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "分享");
  EXPECT_EQ(m->kind, -3);
  EXPECT_EQ(m->payload.data().str(), std::string("\x01\x02", 2));
}

TEST(KeyedArchive, ArchiveLayoutIsThePlatforms) {
  auto data = KeyedArchiver::archivedDataWithRootObject(Value(Array::create({"a"}, false)));
  ASSERT_TRUE(data);
  Value archive = base::plist::read(*data).valueOr(Value());
  EXPECT_EQ(archive["$archiver"].str(), "NSKeyedArchiver");
  EXPECT_EQ(archive["$version"].intValue(), 100000);
  EXPECT_EQ(archive["$objects"][0].str(), "$null");
  const Value& root = archive["$objects"][archive["$top"]["root"].as<base::PlistUID>()->value()];
  const Value& cls = archive["$objects"][root["$class"].as<base::PlistUID>()->value()];
  EXPECT_EQ(cls["$classname"].str(), "NSArray");
}

TEST(KeyedArchive, HandMadeArchivesAreReadOrRefused) {
  auto uid = [](uint64_t n) { return Value(base::PlistUID::create(n)); };
  auto cls = [](const char* name) {
    return Dictionary::create({{"$classname", name}, {"$classes", Array::create({name, "NSObject"})}});
  };
  // A string stored as an NSString record.
  Value s = KeyedUnarchiver::unarchiveObjectWithData(archiveOf(Array::create(
      {"$null", Dictionary::create({{"NS.string", "hi"}, {"$class", uid(2)}}), cls("NSString")})));
  EXPECT_EQ(s.str(), "hi");

  struct Bad {
    const char* name;
    base::Data bytes;
  };
  const Bad bad[] = {
      {"unknown class",
       archiveOf(Array::create({"$null", Dictionary::create({{"$class", uid(2)}}), cls("Evil")}))},
      {"cycle",
       archiveOf(Array::create(
           {"$null", Dictionary::create({{"NS.objects", Array::create({uid(1)})}, {"$class", uid(2)}}),
            cls("NSArray")}))},
      {"out of range", archiveOf(Array::create({"$null"}), uid(7))},
      {"a reference as the root object", archiveOf(Array::create({"$null", uid(2), "x"}))},
      {"a reference as a member",
       archiveOf(Array::create(
           {"$null", Dictionary::create({{"NS.objects", Array::create({uid(3)})}, {"$class", uid(2)}}),
            cls("NSArray"), uid(0)}))},
      {"class out of range", archiveOf(Array::create({"$null", Dictionary::create({{"$class", uid(9)}})}))},
      {"keys and objects differ",
       archiveOf(Array::create(
           {"$null",
            Dictionary::create(
                {{"NS.keys", Array::create({uid(0)})}, {"NS.objects", Array::create()}, {"$class", uid(2)}}),
            cls("NSDictionary")}))},
      {"not an archive", *base::plist::writeBinary(Value(Array::create({1})))},
      {"garbage", base::Data("bplist00garbage", 15)},
  };
  for (const Bad& b : bad) {
    std::string error;
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(b.bytes, &error).isNil()) << b.name;
    EXPECT_FALSE(error.empty()) << b.name;
  }
}

TEST(KeyedArchive, WritingRefusesCyclesAndForeignObjects) {
  auto a = Array::create();
  a->addObject(a);
  std::string error;
  EXPECT_FALSE(KeyedArchiver::archivedDataWithRootObject(Value(a), &error));
  EXPECT_EQ(error, "the object graph has a cycle");
  a->removeAllObjects();
  struct Foreign : base::Object {
    std::string className() const override { return "Foreign"; }
  };
  EXPECT_FALSE(KeyedArchiver::archivedDataWithRootObject(Value(std::make_shared<Foreign>()), &error));
}

TEST(KeyedArchive, LimitsRefuseRegisteredClassesAndDeepNesting) {
  Message::registerIt();
  auto m = std::make_shared<Message>();
  m->title = "t";
  auto withObject = *KeyedArchiver::archivedDataWithRootObject(Value(Dictionary::create({{"m", Value(m)}})));
  const base::UnarchiveLimits plain{.allowedClasses = std::set<std::string>{}, .maxDepth = 3};
  std::string error;
  EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(withObject, &error).isNil());
  EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(withObject, plain, &error).isNil());
  EXPECT_EQ(error, "class not allowed: TestMessage");

  // Depth 3 (root, two arrays, the number) is read; one level more is not.
  auto nested = [](int levels) {
    Value v(1);
    for (int i = 0; i < levels; ++i) v = Value(Array::create({v}));
    return *KeyedArchiver::archivedDataWithRootObject(v);
  };
  EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(nested(3), plain).isNil());
  error.clear();
  EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(nested(4), plain, &error).isNil());
  EXPECT_EQ(error, "nesting too deep");
}

// An archive under another root key, and a class this app lacks read as the first class of its
// recorded chain that it has (within the allowed classes).
TEST(KeyedArchive, TopKeyAndReadingAnUnknownClassAsItsRecordedAncestor) {
  Message::registerIt();
  auto newer = std::make_shared<NewerMessage>();
  newer->title = "from a newer app";
  auto data = KeyedArchiver::archivedDataWithRootObject(Value(newer), "object");
  ASSERT_TRUE(data);
  auto top = base::plist::read(*data);
  ASSERT_TRUE(top);
  EXPECT_TRUE((*top)["$top"]["object"].as<base::PlistUID>());

  struct Case {
    const char* what;
    base::UnarchiveLimits limits;
    bool read;
  } cases[] = {
      {"under another key", {std::nullopt, base::plist::kMaxDepth, "root", true}, false},
      {"the class unknown", {std::nullopt, base::plist::kMaxDepth, "object", false}, false},
      {"read as its ancestor", {std::nullopt, base::plist::kMaxDepth, "object", true}, true},
      {"the ancestor not allowed",
       {std::set<std::string>{"TestMessageV2"}, base::plist::kMaxDepth, "object", true},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    Value v = KeyedUnarchiver::unarchiveObjectWithData(*data, c.limits, &error);
    auto message = v.as<Message>();
    EXPECT_EQ(message != nullptr, c.read) << error;
    if (message) {
      EXPECT_EQ(message->className(), "TestMessage");
      EXPECT_EQ(message->title, "from a newer app");
    }
  }
}
