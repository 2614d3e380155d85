#include "platform/base/keyed_archive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/plist.h"
#include "tests/support/heap_peak.h"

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

namespace {

Value uidOf(size_t n) {
  return Value(base::PlistUID::create(n));
}

Value classRecord(const char* name) {
  return Value(Dictionary::create({{"$classname", name}, {"$classes", Array::create({name, "NSObject"})}}));
}

// An object table whose classes stand at 2 (dictionary), 3 (array), 4 (date) and 6 (string), with
// the object "v" at 5 and the root at 1, left for the caller.
std::vector<Value> objectTable() {
  return {"$null",
          Value(),
          classRecord("NSDictionary"),
          classRecord("NSArray"),
          classRecord("NSDate"),
          "v",
          classRecord("NSString")};
}

// The archive of one dictionary whose keys `addKeys` writes into the object table (answering their
// references), each with the object "v".
base::Data dictionaryArchive(const std::function<std::vector<Value>(std::vector<Value>& table)>& addKeys) {
  std::vector<Value> table = objectTable();
  std::vector<Value> keys = addKeys(table);
  table[1] =
      Value(Dictionary::create({{"NS.keys", Array::create(keys, false)},
                                {"NS.objects", Array::create(std::vector<Value>(keys.size(), uidOf(5)))},
                                {"$class", uidOf(2)}}));
  return archiveOf(Array::create(std::move(table), false));
}

// Appends an array record of the references and answers its own.
Value addArray(std::vector<Value>& table, std::vector<Value> members) {
  table.push_back(Value(
      Dictionary::create({{"NS.objects", Array::create(std::move(members), false)}, {"$class", uidOf(3)}})));
  return uidOf(table.size() - 1);
}

Value addPlain(std::vector<Value>& table, const Value& v) {
  table.push_back(v);
  return uidOf(table.size() - 1);
}

// Appends a dictionary record of the keys, each with the object "v", and answers its reference.
Value addDictionary(std::vector<Value>& table, std::vector<Value> keys) {
  const size_t n = keys.size();
  table.push_back(
      Value(Dictionary::create({{"NS.keys", Array::create(std::move(keys), false)},
                                {"NS.objects", Array::create(std::vector<Value>(n, uidOf(5)), false)},
                                {"$class", uidOf(2)}})));
  return uidOf(table.size() - 1);
}

// The archive of an array of the objects `addRoots` writes into the object table.
base::Data arrayArchive(const std::function<std::vector<Value>(std::vector<Value>& table)>& addRoots) {
  std::vector<Value> table = objectTable();
  std::vector<Value> roots = addRoots(table);
  table[1] = Value(
      Dictionary::create({{"NS.objects", Array::create(std::move(roots), false)}, {"$class", uidOf(3)}}));
  return archiveOf(Array::create(std::move(table), false));
}

// What reading an archive costs: the collection members and the bytes of text its tables placed and
// compared.
size_t readSteps(const base::Data& archive) {
  const size_t steps = base::keyStepsForTesting(), bytes = base::keyBytesForTesting();
  std::string error;
  const Value root = KeyedUnarchiver::unarchiveObjectWithData(archive, &error);
  EXPECT_FALSE(root.isNil()) << error;
  return base::keyStepsForTesting() - steps + base::keyBytesForTesting() - bytes;
}

}  // namespace

// Archives another app may hand over, shaped so that their keys once cost far more to place than
// their size, read within a small factor of an ordinary archive of as many keys: keys made of shared
// parts, NaN numbers and dates (one key each), and collection keys nested deeply.
TEST(KeyedArchive, CraftedDictionaryKeysReadAsFastAsOrdinaryOnes) {
  constexpr int kKeys = 2000;
  auto read = [](const base::Data& archive) {
    std::string error;
    Value root = KeyedUnarchiver::unarchiveObjectWithData(archive, &error);
    EXPECT_TRUE(root.dictionary()) << error;
    return root;
  };
  auto ordinary = [](const std::function<Value(std::vector<Value>&, int)>& key) {
    return [key](std::vector<Value>& table) {
      std::vector<Value> keys;
      for (int i = 0; i < kKeys; ++i) keys.push_back(key(table, i));
      return keys;
    };
  };
  const Value plain = read(dictionaryArchive(
      ordinary([](std::vector<Value>& t, int i) { return addPlain(t, Value("key" + std::to_string(i))); })));
  ASSERT_EQ(plain.dictionary()->count(), static_cast<size_t>(kKeys));
  const size_t plainProbes = base::probeCountForTesting(*plain.dictionary());

  // Keys of 9 arrays, each holding 6 references to the next (6^8 paths): two equal, one not.
  const size_t before = base::keyStepsForTesting();
  const Value shared = read(dictionaryArchive([](std::vector<Value>& table) {
    std::vector<Value> keys;
    for (const Value& leaf : {Value(1), Value(1.0), Value(2)}) {
      Value next = addArray(table, {addPlain(table, leaf)});
      for (int level = 1; level < 9; ++level) next = addArray(table, std::vector<Value>(6, next));
      keys.push_back(next);
    }
    return keys;
  }));
  EXPECT_EQ(shared.dictionary()->count(), 2u);
  EXPECT_LE(base::keyStepsForTesting() - before, 40u * 3 * (9 * 6 + 2));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    base::Data archive;
    size_t count;
  } cases[] = {
      {"NaN numbers",
       dictionaryArchive(ordinary([&](std::vector<Value>& t, int) { return addPlain(t, nan); })), 1},
      {"NaN dates", dictionaryArchive(ordinary([&](std::vector<Value>& t, int) {
         return addPlain(t, Value(Dictionary::create({{"NS.time", nan}, {"$class", uidOf(4)}})));
       })),
       1},
      {"collection keys nested 12 deep", dictionaryArchive(ordinary([](std::vector<Value>& t, int i) {
         Value next = addArray(t, {addPlain(t, Value(i))});
         for (int level = 1; level < 12; ++level) next = addArray(t, {next});
         return next;
       })),
       kKeys},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Value crafted = read(c.archive);
    ASSERT_TRUE(crafted.dictionary());
    EXPECT_EQ(crafted.dictionary()->count(), c.count);
    EXPECT_LE(base::probeCountForTesting(*crafted.dictionary()), 2 * plainProbes);
  }
}

// An archive whose keys each hold, by reference, one large shared array reads at the cost of what
// it stores: the shared array is placed once, not once for each key.
TEST(KeyedArchive, KeysSharingOneArrayReadAtTheCostOfWhatTheArchiveStores) {
  constexpr int kShared = 500, kKeys = 500;
  const base::Data archive = dictionaryArchive([](std::vector<Value>& table) {
    std::vector<Value> members;
    for (int i = 0; i < kShared; ++i) members.push_back(addPlain(table, Value(i)));
    const Value shared = addArray(table, std::move(members));
    std::vector<Value> keys;
    for (int i = 0; i < kKeys; ++i) keys.push_back(addArray(table, {shared, addPlain(table, Value(i))}));
    return keys;
  });
  const size_t before = base::keyStepsForTesting();
  std::string error;
  const Value root = KeyedUnarchiver::unarchiveObjectWithData(archive, &error);
  ASSERT_TRUE(root.dictionary()) << error;
  EXPECT_EQ(root.dictionary()->count(), static_cast<size_t>(kKeys));
  EXPECT_LE(base::keyStepsForTesting() - before, 4u * (kShared + 2 * kKeys));
}

// Two equal dictionaries made apart, as keys of one archive, whose own keys each hold one large
// array (the same for all of one dictionary, an equal copy for the other's): matching them looks up
// every key of one in the other, and reads at the cost of what the archive stores, not keys × array.
TEST(KeyedArchive, EqualDictionaryKeysWithKeysSharingAPartMatchAtTheCostOfWhatTheArchiveStores) {
  constexpr int kShared = 500, kKeys = 500;
  const base::Data archive = dictionaryArchive([](std::vector<Value>& table) {
    auto dictionaryOfKeys = [&table] {
      std::vector<Value> members;
      for (int i = 0; i < kShared; ++i) members.push_back(addPlain(table, Value(i)));
      const Value shared = addArray(table, std::move(members));
      std::vector<Value> keys;
      for (int i = 0; i < kKeys; ++i) keys.push_back(addArray(table, {shared, addPlain(table, Value(i))}));
      table.push_back(
          Value(Dictionary::create({{"NS.keys", Array::create(keys, false)},
                                    {"NS.objects", Array::create(std::vector<Value>(keys.size(), uidOf(5)))},
                                    {"$class", uidOf(2)}})));
      return uidOf(table.size() - 1);
    };
    return std::vector<Value>{dictionaryOfKeys(), dictionaryOfKeys()};
  });
  const size_t before = base::keyStepsForTesting();
  std::string error;
  const Value root = KeyedUnarchiver::unarchiveObjectWithData(archive, &error);
  ASSERT_TRUE(root.dictionary()) << error;
  EXPECT_EQ(root.dictionary()->count(), 1u);
  EXPECT_LE(base::keyStepsForTesting() - before, 16u * (kShared + kKeys));
}

// Archives that refer many times to one object (or to equal ones) cost in proportion to what they
// store, not to what their references spell out: the work doubles with the archive, never grows 4
// times. Strings and data are 16 n bytes long.
TEST(KeyedArchive, SharedReferencesReadInProportionToTheArchive) {
  auto text = [](int n, char c) { return std::string(static_cast<size_t>(16 * n), c); };
  auto numbers = [](std::vector<Value>& t, int n) {
    std::vector<Value> members;
    for (int i = 0; i < n; ++i) members.push_back(addPlain(t, Value(i)));
    return addArray(t, std::move(members));
  };
  // Two string records whose text is one data object: two equal strings that share no storage.
  auto twoEqualStrings = [&](std::vector<Value>& t, int n) {
    const base::Data bytes(text(n, 's'));
    auto record = [&] {
      t.push_back(Value(Dictionary::create({{"NS.bytes", bytes}, {"$class", uidOf(6)}})));
      return uidOf(t.size() - 1);
    };
    return std::pair<Value, Value>(record(), record());
  };
  using Shape = std::function<std::vector<Value>(std::vector<Value>&, int)>;
  const struct {
    const char* name;
    Shape roots;
  } shapes[] = {
      {"one array as the key of many dictionaries",
       [&](std::vector<Value>& t, int n) {
         const Value shared = numbers(t, n);
         std::vector<Value> roots;
         for (int i = 0; i < n; ++i) roots.push_back(addDictionary(t, {shared}));
         return roots;
       }},
      {"two equal arrays as the keys of many dictionaries",
       [&](std::vector<Value>& t, int n) {
         const Value a = numbers(t, n);
         const Value b = addPlain(t, t[static_cast<size_t>(a.as<base::PlistUID>()->value())]);
         std::vector<Value> roots;
         for (int i = 0; i < n; ++i) roots.push_back(addDictionary(t, {a, b}));
         return roots;
       }},
      {"one string as the key of many dictionaries",
       [&](std::vector<Value>& t, int n) {
         const Value s = addPlain(t, text(n, 's'));
         std::vector<Value> roots;
         for (int i = 0; i < n; ++i) roots.push_back(addDictionary(t, {s}));
         return roots;
       }},
      {"one data as the key of many dictionaries",
       [&](std::vector<Value>& t, int n) {
         const Value d = addPlain(t, base::Data(text(n, 'd')));
         std::vector<Value> roots;
         for (int i = 0; i < n; ++i) roots.push_back(addDictionary(t, {d}));
         return roots;
       }},
      {"one string under every key of one dictionary",
       [&](std::vector<Value>& t, int n) {
         const Value s = addPlain(t, text(n, 's'));
         return std::vector<Value>{addDictionary(t, std::vector<Value>(static_cast<size_t>(n), s))};
       }},
      {"two equal strings as the keys of many dictionaries",
       [&](std::vector<Value>& t, int n) {
         const auto [a, b] = twoEqualStrings(t, n);
         std::vector<Value> roots;
         for (int i = 0; i < n; ++i) roots.push_back(addDictionary(t, {a, b}));
         return roots;
       }},
      {"one string many times inside two equal array keys",
       [&](std::vector<Value>& t, int n) {
         const auto [a, b] = twoEqualStrings(t, n);
         const Value x = addArray(t, std::vector<Value>(static_cast<size_t>(n), a));
         const Value y = addArray(t, std::vector<Value>(static_cast<size_t>(n), b));
         return std::vector<Value>{addDictionary(t, {x, y})};
       }},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    size_t last = 0;
    for (int n : {200, 400, 800}) {
      SCOPED_TRACE(n);
      const base::Data archive = arrayArchive([&](std::vector<Value>& t) { return shape.roots(t, n); });
      const size_t steps = readSteps(archive);
      EXPECT_LE(steps, 8 * archive.size());
      if (last) {
        EXPECT_LE(steps, last * 5 / 2);
      }
      last = steps;
    }
  }
}

// Archives that use one mutable array, or a read-only array holding one, as the key of many
// dictionaries: what such a key's placement holds lasts one table (a class's decoder may change the
// array between tables), so reading it whole would cost tables × members. The read gives up with a
// clear error once its tables cost more than an archive of its size may: the work doubles with the
// archive, never grows 4 times, and stays a small multiple of its bytes.
TEST(KeyedArchive, KeysSharingAMutableArrayCostAtMostAMultipleOfTheArchive) {
  // A mutable array record of n numbers, its class record appended first.
  auto mutableNumbers = [](std::vector<Value>& t, int n) {
    const Value mutableClass = addPlain(t, classRecord("NSMutableArray"));
    std::vector<Value> members;
    for (int i = 0; i < n; ++i) members.push_back(addPlain(t, Value(i)));
    t.push_back(Value(Dictionary::create(
        {{"NS.objects", Array::create(std::move(members), false)}, {"$class", mutableClass}})));
    return uidOf(t.size() - 1);
  };
  const struct {
    const char* name;
    std::function<Value(std::vector<Value>&, int)> key;
  } shapes[] = {
      {"a mutable array", mutableNumbers},
      {"a read-only array holding a mutable one",
       [&](std::vector<Value>& t, int n) { return addArray(t, {mutableNumbers(t, n)}); }},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    size_t last = 0;
    for (int n : {800, 1600, 3200}) {
      SCOPED_TRACE(n);
      const base::Data archive = arrayArchive([&](std::vector<Value>& t) {
        const Value key = shape.key(t, n);
        std::vector<Value> roots;
        for (int i = 0; i < n; ++i) roots.push_back(addDictionary(t, {key}));
        return roots;
      });
      const size_t steps = base::keyStepsForTesting(), bytes = base::keyBytesForTesting();
      std::string error;
      const Value root = KeyedUnarchiver::unarchiveObjectWithData(archive, &error);
      const size_t cost = base::keyStepsForTesting() - steps + base::keyBytesForTesting() - bytes;
      EXPECT_TRUE(root.isNil());
      EXPECT_NE(error.find("cost more"), std::string::npos) << error;
      EXPECT_LE(cost, 12 * archive.size() + (1 << 17));
      if (last) {
        EXPECT_LE(cost, last * 5 / 2);
      }
      last = cost;
    }
  }
}

// What a read holds at its peak grows with the archive, whether the read succeeds or gives up:
// slots that hold one record are one object, decoded once; a mutable key is copied once for all
// the dictionaries it is a key of; a dictionary keeps room for its distinct keys, and so does a copy
// of it. Below 64 times the archive, doubling with it. A read that gives up at its budget may have
// built that budget first, a fixed allowance more: objects of a class each keep a copy of a text
// they name, and many may name one long text.
TEST(KeyedArchive, MemoryOfAReadIsAMultipleOfTheArchive) {
  Message::registerIt();
  constexpr size_t kNone = 0, kBudget = size_t{64} << 20;
  auto withClass = [](std::vector<Value>& t, const char* name, Value record) {
    Value cls = addPlain(t, classRecord(name));
    auto d = record.dictionaryPtr()->mutableCopy();
    d->setObject(cls, "$class");
    return addPlain(t, Value(d->copy()));
  };
  auto mutableNumbers = [&](std::vector<Value>& t, int n) {
    std::vector<Value> members;
    for (int i = 0; i < n; ++i) members.push_back(addPlain(t, Value(i)));
    return withClass(t, "NSMutableArray",
                     Value(Dictionary::create({{"NS.objects", Array::create(std::move(members), false)}})));
  };
  const struct {
    const char* name;
    const char* refusal;  // what the error says when the read gives up; none: it reads
    size_t allowance;
    std::function<std::vector<Value>(std::vector<Value>&, int)> roots;
  } shapes[] = {
      {"one array record held by many slots", nullptr, kNone,
       [](std::vector<Value>& t, int n) {
         const Value record(
             Dictionary::create({{"NS.objects", Array::create(std::vector<Value>(2000, uidOf(5)), false)},
                                 {"$class", uidOf(3)}}));
         std::vector<Value> roots;
         for (int i = 0; i < n; ++i) roots.push_back(addPlain(t, record));
         return roots;
       }},
      {"a mutable dictionary of one key many times as the key of many dictionaries", nullptr, kNone,
       [&](std::vector<Value>& t, int n) {
         const Value same =
             Value(Array::create(std::vector<Value>(20 * static_cast<size_t>(n), uidOf(5)), false));
         const Value key = withClass(t, "NSMutableDictionary",
                                     Value(Dictionary::create({{"NS.keys", same}, {"NS.objects", same}})));
         std::vector<Value> roots;
         for (int i = 0; i < 100; ++i) roots.push_back(addDictionary(t, {key}));
         return roots;
       }},
      {"one mutable array as the key of many dictionaries", "cost more", kNone,
       [&](std::vector<Value>& t, int n) {
         const Value key = mutableNumbers(t, n);
         std::vector<Value> roots;
         for (int i = 0; i < n; ++i) roots.push_back(addDictionary(t, {key}));
         return roots;
       }},
      {"one long text named by many objects that each copy it", "builds more", kBudget,
       [&](std::vector<Value>& t, int n) {
         const Value title = addPlain(t, std::string(100'000, 't'));
         std::vector<Value> roots;
         for (int i = 0; i < n; ++i)
           roots.push_back(withClass(t, "TestMessage", Value(Dictionary::create({{"title", title}}))));
         return roots;
       }},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    size_t last = 0;
    for (int n : {1000, 2000, 4000}) {
      SCOPED_TRACE(n);
      const base::Data archive = arrayArchive([&](std::vector<Value>& t) { return shape.roots(t, n); });
      testsupport::HeapPeak peak;
      std::string error;
      const Value root = KeyedUnarchiver::unarchiveObjectWithData(archive, &error);
      const size_t bytes = peak.bytes();
      EXPECT_EQ(root.isNil(), shape.refusal != nullptr) << error;
      if (shape.refusal) {
        EXPECT_NE(error.find(shape.refusal), std::string::npos) << error;
      }
      EXPECT_LE(bytes, 64 * archive.size() + shape.allowance);
      if (last) {
        EXPECT_LE(bytes, last * 5 / 2);
      }
      last = bytes;
    }
  }
}

namespace {

// An object whose decoding runs out of memory.
class Unaffordable : public base::Archivable {
 public:
  std::string className() const override { return "TestUnaffordable"; }
  void encodeWithCoder(KeyedArchiver&) const override {}
};

}  // namespace

TEST(KeyedArchive, AnAllocationThatFailsIsTheReadsError) {
  KeyedUnarchiver::registerClass(
      "TestUnaffordable", [](KeyedUnarchiver&) -> std::shared_ptr<base::Object> { throw std::bad_alloc(); });
  auto archive = KeyedArchiver::archivedDataWithRootObject(Value(std::make_shared<Unaffordable>()));
  ASSERT_TRUE(archive);
  std::string error;
  EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(*archive, &error).isNil());
  EXPECT_EQ(error, "out of memory while reading the archive");
}

// Slots that hold one record of a mutable collection (a list that writes equal records once) are
// objects of their own, as their owners expect: a change to one shows in no other. Records of
// immutable objects stay shared.
TEST(KeyedArchive, SlotsHoldingOneMutableRecordReadAsObjectsOfTheirOwn) {
  for (const char* name : {"NSMutableArray", "NSMutableDictionary"}) {
    SCOPED_TRACE(name);
    const base::Data archive = arrayArchive([&](std::vector<Value>& t) {
      const Value cls = addPlain(t, classRecord(name));
      const Value members = Value(Array::create({uidOf(5)}, false));
      const Value record(
          Dictionary::create({{"NS.keys", members}, {"NS.objects", members}, {"$class", cls}}));
      return std::vector<Value>{addPlain(t, record), addPlain(t, record)};
    });
    std::string error;
    const Value root = KeyedUnarchiver::unarchiveObjectWithData(archive, &error);
    ASSERT_EQ(root.array() ? root.array()->count() : 0u, 2u) << error;
    const Value& first = root[size_t{0}];
    const Value& second = root[size_t{1}];
    EXPECT_TRUE(first.isEqual(second));
    if (auto a = first.arrayPtr()) a->addObject("w");
    if (auto d = first.dictionaryPtr()) d->setObject("w", "w");
    EXPECT_FALSE(first.isEqual(second));
  }
}
