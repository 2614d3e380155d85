#include "src/Libs/JSONCodec/JCCollections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/exception.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "tests/support/changes_on_end.h"

namespace {

using JSONCodecDeserializing::mutableObjectFromJSONString;
using JSONCodecDeserializing::objectFromJSONString;

template <class F>
void expectException(F&& f, const std::string& name, const std::string& reason) {
  try {
    f();
    ADD_FAILURE() << "no exception, wanted " << reason;
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.name(), name);
    EXPECT_EQ(e.reason(), reason);
  }
}

std::shared_ptr<JCArray> jcArray(const base::Value& v) {
  return v.as<JCArray>();
}
std::shared_ptr<JCDictionary> jcDictionary(const base::Value& v) {
  return v.as<JCDictionary>();
}

TEST(JCCollectionsTest, CapacityTable) {
  const std::pair<size_t, size_t> cases[] = {
      {0, 0},   {1, 3},   {2, 3},     {3, 3},       {4, 7},
      {10, 13}, {11, 23}, {100, 191}, {1000, 1723}, {355000000, 472907251}};
  for (auto [count, capacity] : cases) EXPECT_EQ(JCDictionaryCapacityForCount(count), capacity) << count;
  // Beyond the table the capacity still leaves a free slot.
  EXPECT_GT(JCDictionaryCapacityForCount(400000000), 400000000u * 133 / 100);

  auto ten =
      jcDictionary(objectFromJSONString(R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10})"));
  EXPECT_EQ(ten->capacity(), 13u);
  EXPECT_EQ(ten->count(), 10u);
  auto empty = jcDictionary(objectFromJSONString("{}"));
  EXPECT_EQ(empty->capacity(), 0u);
  EXPECT_EQ(empty->objectForKey("a"), nullptr);
  EXPECT_EQ(empty->objectForKey(base::Value(1)), nullptr);
}

TEST(JCCollectionsTest, ReadOnlyContainersRefuseMutation) {
  base::Value v = objectFromJSONString(R"({"k":[1,2,3]})");
  auto d = jcDictionary(v);
  auto a = jcArray(v["k"]);
  const std::string immutable = "mutating method sent to immutable object";
  expectException([&] { d->setObject(1, "x"); }, "NSInternalInconsistencyException",
                  "*** -[JCDictionary setObject:forKey:]: " + immutable);
  expectException([&] { d->removeObjectForKey("k"); }, "NSInternalInconsistencyException",
                  "*** -[JCDictionary removeObjectForKey:]: " + immutable);
  expectException([&] { a->addObject(4); }, "NSInternalInconsistencyException",
                  "*** -[JCArray insertObject:atIndex:]: " + immutable);
  expectException([&] { a->removeObjectAtIndex(0); }, "NSInternalInconsistencyException",
                  "*** -[JCArray removeObjectAtIndex:]: " + immutable);
  expectException([&] { a->replaceObjectAtIndex(0, 5); }, "NSInternalInconsistencyException",
                  "*** -[JCArray replaceObjectAtIndex:withObject:]: " + immutable);

  // A read-only copy is the container itself; a mutable copy is an ordinary platform one.
  EXPECT_EQ(d->copy().get(), d.get());
  EXPECT_EQ(a->copy().get(), a.get());
  auto md = d->mutableCopy();
  EXPECT_TRUE(md->isMutable());
  EXPECT_EQ(md->className(), "MutableDictionary");
  EXPECT_TRUE(md->isEqual(*d));
  md->setObject(2, "x");
  EXPECT_EQ(d->count(), 1u);
  auto ma = a->mutableCopy();
  EXPECT_EQ(ma->className(), "MutableArray");
  EXPECT_TRUE(ma->isEqual(*a));
}

// Read-only arrays of every length (the short ones are laid out apart) read, refuse, print, write
// and copy alike, at the top of the tree and inside it, and match a mutable parse of the same text.
TEST(JCCollectionsTest, ReadOnlyArraysOfEveryLengthBehaveAlike) {
  const char* const texts[] = {"[]",
                               "[1]",
                               "[1,\"two\"]",
                               "[[],[1,2],{}]",
                               "[1,2,3,4]",
                               "[1,2,3,4,5]",
                               "[true,null,1.5,-2,\"a string beyond the inline limit\",6]"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    base::Value top = objectFromJSONString(text);
    base::Value nested = objectFromJSONString(std::string(R"({"k":)") + text + "}");
    base::Value mutableTop = mutableObjectFromJSONString(text);
    for (const base::Value& v : {top, nested["k"]}) {
      auto a = jcArray(v);
      ASSERT_TRUE(a);
      EXPECT_FALSE(a->isMutable());
      EXPECT_EQ(a->mutations(), 0u);
      EXPECT_EQ(a->className(), "JCArray");
      const size_t n = mutableTop.array()->count();
      ASSERT_EQ(a->count(), n);
      EXPECT_EQ(a->capacity(), n);
      for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(a->objectAtIndex(i), mutableTop.array()->objectAtIndex(i)) << i;
      EXPECT_EQ(v, mutableTop);
      EXPECT_EQ(v.description(), mutableTop.description());
      EXPECT_EQ(JSONCodecSerializing::JSONString(v), JSONCodecSerializing::JSONString(mutableTop));
      EXPECT_EQ(a->copy().get(), a.get());
      expectException([&] { a->objectAtIndex(n); }, "NSRangeException",
                      "*** -[JCArray objectAtIndex:]: index (" + std::to_string(n) + ") beyond bounds (" +
                          std::to_string(n) + ")");
      expectException([&] { a->addObject(1); }, "NSInternalInconsistencyException",
                      "*** -[JCArray insertObject:atIndex:]: mutating method sent to immutable object");
    }
  }
}

// Read-only dictionaries of every size around the ones where their index changes find every key by
// text and by value, miss absent and non-string keys, let a repeated key's later value win,
// and enumerate and print in the order a mutable parse of the same text does.
TEST(JCCollectionsTest, ReadOnlyDictionariesOfEverySizeFindAndEnumerateAlike) {
  // Counts include the repeated key: up to 8 pairs keep no index, up to 254 one of single bytes.
  for (size_t n : {0, 1, 2, 5, 7, 8, 9, 12, 253, 254, 300}) {
    SCOPED_TRACE(n);
    std::string text = "{";
    for (size_t i = 0; i < n; ++i)
      text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    if (n) text += ",\"k0\":\"again\"";
    text += "}";
    base::Value v = objectFromJSONString(text);
    base::Value m = mutableObjectFromJSONString(text);
    auto d = jcDictionary(v);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->count(), n);
    for (size_t i = 0; i < n; ++i) {
      const std::string key = "k" + std::to_string(i);
      const base::Value want = i ? base::Value(static_cast<int64_t>(i)) : base::Value("again");
      ASSERT_NE(d->objectForKey(key), nullptr) << key;
      EXPECT_EQ(*d->objectForKey(key), want) << key;
      ASSERT_NE(d->objectForKey(base::Value(key)), nullptr) << key;
      EXPECT_EQ(*d->objectForKey(base::Value(key)), want) << key;
    }
    EXPECT_EQ(d->objectForKey("absent"), nullptr);
    EXPECT_EQ(d->objectForKey("k"), nullptr);
    EXPECT_EQ(d->objectForKey(base::Value(0)), nullptr);
    std::vector<std::string> keys, mutableKeys;
    auto walk = jcDictionary(v)->keyEnumerator();
    for (base::Value k = walk->nextObject(); !k.isNil(); k = walk->nextObject()) keys.push_back(k.str());
    auto mutableWalk = jcDictionary(m)->keyEnumerator();
    for (base::Value k = mutableWalk->nextObject(); !k.isNil(); k = mutableWalk->nextObject())
      mutableKeys.push_back(k.str());
    EXPECT_EQ(keys, mutableKeys);
    EXPECT_EQ(v.description(), m.description());
    EXPECT_EQ(JSONCodecSerializing::JSONString(v), JSONCodecSerializing::JSONString(m));
  }
}

TEST(JCCollectionsTest, MisuseRaisesWithTheClassName) {
  auto a = jcArray(mutableObjectFromJSONString("[1,2,3]"));
  auto d = jcDictionary(mutableObjectFromJSONString("{}"));
  expectException([&] { a->objectAtIndex(3); }, "NSRangeException",
                  "*** -[JCArray objectAtIndex:]: index (3) beyond bounds (3)");
  expectException([&] { a->insertObject(1, 5); }, "NSRangeException",
                  "*** -[JCArray insertObject:atIndex:]: index (5) beyond bounds (4)");
  expectException([&] { a->insertObject(base::Value(), 0); }, "NSInvalidArgumentException",
                  "*** -[JCArray insertObject:atIndex:]: attempt to insert nil");
  expectException([&] { a->replaceObjectAtIndex(0, base::Value()); }, "NSInvalidArgumentException",
                  "*** -[JCArray replaceObjectAtIndex:withObject:]: attempt to insert nil");
  expectException([&] { a->removeObjectAtIndex(7); }, "NSRangeException",
                  "*** -[JCArray removeObjectAtIndex:]: index (7) beyond bounds (3)");
  expectException([&] { d->setObject(1, base::Value()); }, "NSInvalidArgumentException",
                  "*** -[JCDictionary setObject:forKey:]: attempt to insert nil key");
  expectException([&] { d->setObject(base::Value(), "k"); }, "NSInvalidArgumentException",
                  "*** -[JCDictionary setObject:forKey:]: attempt to insert nil value (key: k)");
  expectException([&] { d->removeObjectForKey(base::Value()); }, "NSInvalidArgumentException",
                  "*** -[JCDictionary removeObjectForKey:]: attempt to remove nil key");
  EXPECT_EQ(a->count(), 3u);
  EXPECT_EQ(d->count(), 0u);
}

TEST(JCCollectionsTest, MutableArrayEdits) {
  auto a = jcArray(mutableObjectFromJSONString(R"([1,"two",3])"));
  EXPECT_EQ(a->capacity(), 3u);
  a->addObject("four");
  EXPECT_GE(a->capacity(), 4u);
  a->insertObject("first", 0);
  a->removeObjectAtIndex(2);
  a->replaceObjectAtIndex(1, base::Value::null());
  EXPECT_EQ(a->objectAtIndex(0), base::Value("first"));
  EXPECT_TRUE(a->objectAtIndex(1).isNull());
  EXPECT_EQ(a->objectAtIndex(2), base::Value(3));
  EXPECT_EQ(a->objectAtIndex(3), base::Value("four"));
  EXPECT_EQ(a->count(), 4u);
}

// Appends cross many growth steps; every kind of payload (inline and boxed strings, numbers,
// shared containers) must survive each move to a larger block, in order.
TEST(JCCollectionsTest, MutableArrayAppendsAcrossGrowthKeepEveryElement) {
  auto a = jcArray(mutableObjectFromJSONString(R"(["a string longer than the inline limit",{"k":[1]}])"));
  const base::Value nested = a->objectAtIndex(1);
  const size_t n = 100000;
  size_t grows = 0, capacity = a->capacity();
  for (size_t i = 0; i < n; ++i) {
    switch (i % 4) {
      case 0:
        a->addObject(base::Value(static_cast<int64_t>(i)));
        break;
      case 1:
        a->addObject(base::Value("boxed string number " + std::to_string(i)));
        break;
      case 2:
        a->addObject(base::Value("s" + std::to_string(i)));
        break;
      default:
        a->addObject(nested);
    }
    if (a->capacity() != capacity) {
      ++grows;
      // Growth is geometric: each step adds at least a third of what was there.
      EXPECT_GE(a->capacity(), capacity + capacity / 3) << i;
      capacity = a->capacity();
    }
  }
  EXPECT_LT(grows, 40u);
  ASSERT_EQ(a->count(), n + 2);
  EXPECT_EQ(a->objectAtIndex(0), base::Value("a string longer than the inline limit"));
  for (size_t i = 0; i < n; ++i) {
    const base::Value& v = a->objectAtIndex(i + 2);
    switch (i % 4) {
      case 0:
        ASSERT_EQ(v, base::Value(static_cast<int64_t>(i))) << i;
        break;
      case 1:
        ASSERT_EQ(v.stringView(), "boxed string number " + std::to_string(i)) << i;
        break;
      case 2:
        ASSERT_EQ(v.stringView(), "s" + std::to_string(i)) << i;
        break;
      default:
        ASSERT_EQ(v.dictionary(), nested.dictionary()) << i;
    }
  }
  // Inserting at the front and removing from the middle of a large array shift every element.
  a->insertObject("front", 0);
  a->removeObjectAtIndex(n / 2);
  EXPECT_EQ(a->objectAtIndex(0), base::Value("front"));
  EXPECT_EQ(a->objectAtIndex(1), base::Value("a string longer than the inline limit"));
  EXPECT_EQ(a->count(), n + 2);
  EXPECT_EQ(a->lastObject().dictionary(), nested.dictionary());
}

// A mutable dictionary rehashes across many growth steps and keeps every pair.
TEST(JCCollectionsTest, MutableDictionaryGrowsAndKeepsEveryPair) {
  auto d = jcDictionary(mutableObjectFromJSONString(R"({"first":"a value longer than the inline limit"})"));
  const int n = 50000;
  for (int i = 0; i < n; ++i)
    d->setObject(base::Value("value " + std::to_string(i) + " with a boxed text"),
                 base::Value("key" + std::to_string(i)));
  ASSERT_EQ(d->count(), static_cast<size_t>(n) + 1);
  EXPECT_GE(d->capacity(), d->count() * 133 / 100);
  EXPECT_EQ(d->valueForKey("first"), base::Value("a value longer than the inline limit"));
  for (int i = 0; i < n; ++i)
    ASSERT_EQ(d->valueForKey("key" + std::to_string(i)).stringView(),
              "value " + std::to_string(i) + " with a boxed text")
        << i;
}

TEST(JCCollectionsTest, MutationDuringEnumerationIsDetected) {
  auto a = jcArray(mutableObjectFromJSONString("[1,2]"));
  unsigned long before = a->mutations();
  EXPECT_GE(before, 1u);
  expectException(
      [&] {
        for (const base::Value& v : *a) a->addObject(v);
      },
      "NSGenericException",
      "*** Collection <JCArray: " + std::string() +
          [&] {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(a.get()));
            return std::string(buf);
          }() +
          "> was mutated while being enumerated.");
  EXPECT_GT(a->mutations(), before);

  auto d = jcDictionary(mutableObjectFromJSONString(R"({"a":1,"b":2})"));
  EXPECT_THROW(d->forEach([&](const base::Value&, const base::Value&) { d->setObject(3, "c"); }),
               base::Exception);
  // Removing an absent key is no mutation.
  unsigned long m = d->mutations();
  d->removeObjectForKey("absent");
  EXPECT_EQ(d->mutations(), m);
}

TEST(JCCollectionsTest, RemovalInsideProbeClustersKeepsEveryKeyFindable) {
  auto d = jcDictionary(mutableObjectFromJSONString("{}"));
  for (int i = 0; i < 300; ++i) d->setObject(i, "key" + std::to_string(i));
  // Non-string keys live in the same table.
  d->setObject("number", 7);
  EXPECT_EQ(d->count(), 301u);
  for (int i = 0; i < 300; i += 3) d->removeObjectForKey(base::Value("key" + std::to_string(i)));
  for (int i = 0; i < 300; ++i) {
    const base::Value* v = d->objectForKey("key" + std::to_string(i));
    if (i % 3 == 0) {
      EXPECT_EQ(v, nullptr) << i;
    } else {
      ASSERT_NE(v, nullptr) << i;
      EXPECT_EQ(v->intValue(), i);
    }
  }
  EXPECT_EQ(d->count(), 200u + 1u);
  ASSERT_NE(d->objectForKey(base::Value(7)), nullptr);
  EXPECT_EQ(*d->objectForKey(base::Value(7.0)), base::Value("number"));
  // Replacing keeps one pair per key.
  d->setObject("again", "key1");
  EXPECT_EQ(d->count(), 201u);
  EXPECT_EQ(d->valueForKey("key1"), base::Value("again"));
}

// Keys chosen as an attacker would, offline, against the fixed hash: all of them start in the first
// sixteenth of a 4,000-pair table. Placed by the process's own hash, they cost no more than ordinary
// keys, whether a read-only parse, a mutable one or one pair at a time placed them.
TEST(JCCollectionsTest, KeysCraftedAgainstTheFixedHashDoNotPileUpInOneRun) {
  constexpr size_t kKeys = 4000;
  const size_t capacity = JCDictionaryCapacityForCount(kKeys);
  std::vector<std::string> crafted, ordinary;
  for (size_t i = 0; crafted.size() < kKeys; ++i) {
    std::string key = "key" + std::to_string(i);
    if (ordinary.size() < kKeys) ordinary.push_back(key);
    if (base::hashString(key) % capacity < capacity / 16) crafted.push_back(std::move(key));
  }
  auto json = [](const std::vector<std::string>& keys) {
    std::string text = "{";
    for (size_t i = 0; i < keys.size(); ++i) text += (i ? ",\"" : "\"") + keys[i] + "\":" + std::to_string(i);
    return text + "}";
  };
  auto oneAtATime = [](const std::vector<std::string>& keys) {
    auto d = jcDictionary(mutableObjectFromJSONString("{}"));
    for (size_t i = 0; i < keys.size(); ++i) d->setObject(static_cast<int>(i), keys[i]);
    return d;
  };
  const std::pair<std::string, std::shared_ptr<JCDictionary>> forms[][2] = {
      {{"read-only", jcDictionary(objectFromJSONString(json(crafted)))},
       {"", jcDictionary(objectFromJSONString(json(ordinary)))}},
      {{"mutable", jcDictionary(mutableObjectFromJSONString(json(crafted)))},
       {"", jcDictionary(mutableObjectFromJSONString(json(ordinary)))}},
      {{"one at a time", oneAtATime(crafted)}, {"", oneAtATime(ordinary)}},
  };
  for (const auto& [attacked, plain] : forms) {
    SCOPED_TRACE(attacked.first);
    ASSERT_EQ(attacked.second->count(), kKeys);
    ASSERT_EQ(attacked.second->capacity(), capacity);
    for (size_t i = 0; i < kKeys; i += 97)
      ASSERT_EQ(attacked.second->valueForKey(crafted[i]).intValue(), static_cast<int>(i));
    const size_t probes = attacked.second->probeCountForTesting();
    const size_t plainProbes = plain.second->probeCountForTesting();
    EXPECT_GE(plainProbes, kKeys);
    EXPECT_LE(probes, 2 * plainProbes);
  }
}

// A read-only parse keeps its tree in one block that the root holds: anything taken out of the tree
// keeps the whole block, so it stays valid after the root is gone (ASan checks the reads, LSan that
// the block ends with its last holder).
TEST(JCCollectionsTest, ReadOnlyTreeOutlivesItsRootThroughAnythingTakenOut) {
  const std::string longText = "a string well beyond the inline limit";
  const std::string json = R"({"list":[1,")" + longText + R"(",{"k":[true,null]}],"map":{"x":")" + longText +
                           R"(","y":2.5},"empty":[]})";
  base::Value root = objectFromJSONString(json);
  ASSERT_TRUE(root.isDictionary());
  EXPECT_FALSE(root.isInBlock());
  EXPECT_TRUE(root["list"].isInBlock());
  base::Value list = root["list"];
  base::Value text = root["list"][1];
  auto map = root["map"].dictionaryPtr();
  auto inner = jcArray(root["list"][2]["k"]);
  auto listCopy = root["list"].array()->copy();
  auto keys = jcDictionary(root["map"])->keyEnumerator();
  // A container's own shared pointer (the platform object's) shares the block as well.
  std::shared_ptr<const base::Object> innerSelf = root["list"][2]["k"].array()->shared_from_this();
  std::shared_ptr<const base::Object> mapSelf = root["map"].dictionary()->shared_from_this();
  std::vector<base::Value> elements = root["list"].array()->toVector();
  const std::string description = root.description();
  root = base::Value();

  EXPECT_FALSE(list.isInBlock());
  ASSERT_EQ(list.array()->count(), 3u);
  EXPECT_EQ(list[0].intValue(), 1);
  EXPECT_EQ(text.stringView(), longText);
  EXPECT_EQ(map->valueForKey("x").stringView(), longText);
  EXPECT_EQ(map->className(), "JCDictionary");
  ASSERT_EQ(inner->count(), 2u);
  EXPECT_TRUE(inner->objectAtIndex(0).boolValue());
  EXPECT_EQ(listCopy.get(), list.array());  // a read-only array is its own copy
  std::vector<std::string> keyTexts;
  for (base::Value k = keys->nextObject(); !k.isNil(); k = keys->nextObject()) keyTexts.push_back(k.str());
  std::sort(keyTexts.begin(), keyTexts.end());
  EXPECT_EQ(keyTexts, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(elements[2]["k"][1], base::Value::null());
  EXPECT_EQ(innerSelf.get(), inner.get());
  EXPECT_EQ(static_cast<const base::Dictionary&>(*mapSelf).valueForKey("x").stringView(), longText);
  EXPECT_EQ(mapSelf->className(), "JCDictionary");

  // The tree reads, prints, compares and hashes as a mutable parse of the same text does.
  base::Value again = objectFromJSONString(json);
  base::Value mutableTree = mutableObjectFromJSONString(json);
  EXPECT_FALSE(mutableTree["list"].isInBlock());
  EXPECT_EQ(again.description(), description);
  EXPECT_EQ(again, mutableTree);
  EXPECT_EQ(again.hash(), mutableTree.hash());
  EXPECT_EQ(again["list"], list);
  EXPECT_EQ(again["map"].hash(), base::Value(map).hash());

  // A mutable container may hold values copied out of the tree after the tree is gone.
  auto holder = jcArray(mutableObjectFromJSONString("[]"));
  holder->addObject(again["map"]);
  holder->addObject(again["list"][1]);
  again = base::Value();
  EXPECT_EQ(holder->objectAtIndex(0)["x"].stringView(), longText);
  EXPECT_EQ(holder->objectAtIndex(1).stringView(), longText);

  // Parses that fail after finishing inner containers leave nothing behind.
  for (const char* bad : {R"([[1,2],{"a":"a string well beyond the inline limit"},)",
                          R"({"a":["a string well beyond the inline limit"],"b":tru})"}) {
    base::ErrorPtr error;
    EXPECT_TRUE(JSONCodecDeserializing::objectFromJSONStringWithParseOptions(bad, JCParseOptionStrict, &error)
                    .isNil())
        << bad;
    EXPECT_NE(error, nullptr) << bad;
  }
}

// A read-only tree's containers name their block as their owner, and leave the platform object's
// own self-reference as the standard library made it (empty): nothing writes into it.
TEST(JCCollectionsTest, ReadOnlyContainersNameTheirBlockAndLeaveTheirSelfReferenceAlone) {
  base::Value root = objectFromJSONString(R"({"pair":[1,2],"list":[1,2,3,4,5,6],"map":{"k":"v"},"none":[]})");
  const base::Object* containers[] = {root.dictionary(), root["pair"].array(), root["list"].array(),
                                      root["map"].dictionary(), root["none"].array()};
  const base::BlockOwner* owner = root.dictionary()->blockOwner();
  ASSERT_NE(owner, nullptr);
  std::weak_ptr<const base::Object> tree = root.objectPtr();
  for (const base::Object* container : containers) {
    EXPECT_EQ(container->blockOwner(), owner) << container->description();
    EXPECT_TRUE(container->weak_from_this().expired()) << container->description();
  }
  // Another tree is another block.
  base::Value other = objectFromJSONString("[[1]]");
  EXPECT_NE(other.array()->blockOwner(), owner);
  EXPECT_EQ(other[0].array()->blockOwner(), other.array()->blockOwner());
  // What is taken out shares the block.
  std::shared_ptr<const base::Object> pair = containers[1]->shared_from_this();
  root = base::Value();
  EXPECT_FALSE(tree.expired());
  EXPECT_EQ(static_cast<const base::Array&>(*pair).objectAtIndex(1).intValue(), 2);
  pair.reset();
  EXPECT_TRUE(tree.expired());

  // A mutable parse's containers are of their own.
  base::Value own = mutableObjectFromJSONString(R"({"a":[1]})");
  EXPECT_EQ(own.dictionary()->blockOwner(), nullptr);
  EXPECT_EQ(own["a"].array()->blockOwner(), nullptr);
  EXPECT_EQ(own["a"].array()->shared_from_this().get(), own["a"].array());
  EXPECT_FALSE(own["a"].array()->weak_from_this().expired());
}

TEST(JCCollectionsTest, KeyEnumeratorWalksTheTable) {
  auto d = jcDictionary(objectFromJSONString(R"({"a":1,"b":2,"c":3})"));
  std::vector<base::Value> order;
  d->enumerate([&](const base::Value& k, const base::Value&) {
    order.push_back(k);
    return true;
  });
  auto e = d->keyEnumerator();
  EXPECT_EQ(e->className(), "JCDictionaryEnumerator");
  EXPECT_EQ(e->nextObject(), order[0]);
  auto rest = e->allObjects();
  ASSERT_EQ(rest->count(), 2u);
  EXPECT_EQ(rest->objectAtIndex(0), order[1]);
  EXPECT_EQ(rest->objectAtIndex(1), order[2]);
  EXPECT_TRUE(e->nextObject().isNil());
}

// Texts long enough to live in a shared box of their own, so a read of a freed one is caught.
base::Value boxed(const std::string& name) {
  return base::Value("a text well beyond the inline limit: " + name);
}

// Every mutator given an argument that lives in the same container, at each size from empty to past
// several growth steps (from the parse's own storage to a separate one, then growing that): the
// argument is copied before the container grows, moves or frees anything.
TEST(JCCollectionsTest, MutatorsGivenTheirOwnValuesCopyThemFirst) {
  struct ArrayCase {
    const char* name;
    void (*mutate)(base::Array& a);
    void (*expect)(std::vector<base::Value>& e);  // the same change on a vector of fresh values
  };
  const ArrayCase arrayCases[] = {
      {"add the first", [](base::Array& a) { a.addObject(a.objectAtIndex(0)); },
       [](std::vector<base::Value>& e) { e.push_back(boxed("0")); }},
      {"insert the last at the front", [](base::Array& a) { a.insertObject(a.lastObject(), 0); },
       [](std::vector<base::Value>& e) { e.insert(e.begin(), e.back()); }},
      {"replace the first by itself", [](base::Array& a) { a.replaceObjectAtIndex(0, a.objectAtIndex(0)); },
       [](std::vector<base::Value>&) {}},
      {"replace the last by the first",
       [](base::Array& a) { a.replaceObjectAtIndex(a.count() - 1, a.objectAtIndex(0)); },
       [](std::vector<base::Value>& e) { e.back() = boxed("0"); }},
      {"remove what equals the last", [](base::Array& a) { a.removeObject(a.lastObject()); },
       [](std::vector<base::Value>& e) {
         const base::Value last = e.back();
         std::erase_if(e, [&](const base::Value& v) { return v == last; });
       }},
      {"add from itself", [](base::Array& a) { a.addObjectsFromArray(a); },
       [](std::vector<base::Value>& e) {
         const size_t n = e.size();
         for (size_t i = 0; i < n; ++i) e.push_back(e[i]);
       }},
  };
  for (const ArrayCase& c : arrayCases) {
    for (int n = 1; n <= 40; ++n) {
      // Parsed as it is, so the array holds the only references to its texts; equal texts sit in
      // separate boxes, so removing one by an equal other must not free the argument.
      std::string json = "[";
      std::vector<base::Value> expected;
      for (int i = 0; i < n; ++i) {
        json += (i ? ",\"" : "\"") + boxed(std::to_string(i % 3)).str() + "\"";
        expected.push_back(boxed(std::to_string(i % 3)));
      }
      auto a = jcArray(mutableObjectFromJSONString(json + "]"));
      ASSERT_NE(a, nullptr);
      c.mutate(*a);
      c.expect(expected);
      EXPECT_EQ(a->toVector(), expected) << c.name << ", " << n << " elements";
    }
  }

  struct DictionaryCase {
    const char* name;
    void (*mutate)(base::Dictionary& d);
    void (*expect)(base::Dictionary& e);  // the same change, its argument made afresh
  };
  const DictionaryCase dictionaryCases[] = {
      {"set its own object under a new key",
       [](base::Dictionary& d) { d.setObject(*d.objectForKey(boxed("k0")), "new"); },
       [](base::Dictionary& e) { e.setObject(boxed("v0"), "new"); }},
      {"set its own object as a new key",
       [](base::Dictionary& d) { d.setObject(1, *d.objectForKey(boxed("k0"))); },
       [](base::Dictionary& e) { e.setObject(1, boxed("v0")); }},
      {"replace an object by itself",
       [](base::Dictionary& d) { d.setObject(*d.objectForKey(boxed("k0")), boxed("k0")); },
       [](base::Dictionary&) {}},
      {"merge from itself", [](base::Dictionary& d) { d.addEntriesFromDictionary(d); },
       [](base::Dictionary&) {}},
  };
  for (const DictionaryCase& c : dictionaryCases) {
    for (int n = 1; n <= 40; ++n) {
      // In the table the parse made (which is the dictionary's tail), or in one of its own grown
      // pair by pair (whose growth frees the one before).
      for (bool parsed : {true, false}) {
        auto make = [&] {
          std::string json = "{";
          for (int i = 0; parsed && i < n; ++i)
            json += (i ? ",\"" : "\"") + boxed("k" + std::to_string(i)).str() + "\":\"" +
                    boxed("v" + std::to_string(i)).str() + "\"";
          auto d = jcDictionary(mutableObjectFromJSONString(json + "}"));
          for (int i = 0; !parsed && i < n; ++i)
            d->setObject(boxed("v" + std::to_string(i)), boxed("k" + std::to_string(i)));
          return d;
        };
        auto d = make();
        auto expected = make();
        ASSERT_NE(d, nullptr);
        c.mutate(*d);
        c.expect(*expected);
        EXPECT_TRUE(d->isEqual(*expected))
            << c.name << ", " << n << (parsed ? " parsed" : " added") << " pairs: " << d->description();
      }
    }
  }
}

// A walk whose visitor changes the container ends with the mutation error, wherever in the walk the
// change is made, and what the visitor was handed stays valid after the change.
TEST(JCCollectionsTest, WalksChangedByTheirVisitorEndWithTheMutationError) {
  const std::string mutated = "> was mutated while being enumerated.";
  struct Case {
    const char* name;
    size_t at;  // the step of the walk that changes the dictionary
    void (*change)(base::Dictionary& d);
  };
  const Case cases[] = {
      {"keys added on the first pair (the table grows)", 0,
       [](base::Dictionary& d) {
         for (int i = 0; i < 40; ++i) d.setObject(i, "added" + std::to_string(i));
       }},
      {"every pair removed on the first", 0, [](base::Dictionary& d) { d.removeAllObjects(); }},
      {"a key added on the last pair", 2, [](base::Dictionary& d) { d.setObject(1, "added"); }},
  };
  // A table of its own (grown from the parse's empty one), which a growth frees.
  auto make = [] {
    auto d = jcDictionary(mutableObjectFromJSONString("{}"));
    for (int i = 0; i < 3; ++i) d->setObject(boxed("v" + std::to_string(i)), boxed("k" + std::to_string(i)));
    return d;
  };
  for (const Case& c : cases) {
    for (bool raw : {false, true}) {
      auto d = make();
      size_t step = 0;
      std::vector<std::string> seen;
      std::string pairAt, expectedPair;  // the pair handed over at the change, read after it
      auto visit = [&](const base::Value& k, const base::Value& v) {
        if (step++ == c.at) {
          const std::string key = k.str();
          expectedPair = key + "=" + boxed("v" + key.substr(key.size() - 1)).str();
          c.change(*d);
          pairAt = k.str() + "=" + v.str();
        }
        seen.push_back(k.str());
        return true;
      };
      std::string reason;
      try {
        if (raw)
          d->enumerate(visit);
        else
          d->forEach(visit);
      } catch (const base::Exception& e) {
        EXPECT_EQ(e.name(), "NSGenericException");
        reason = e.reason();
      }
      EXPECT_EQ(reason.rfind("*** Collection <JCDictionary: 0x", 0), 0u) << c.name << ": " << reason;
      EXPECT_NE(reason.find(mutated), std::string::npos) << c.name;
      EXPECT_EQ(seen.size(), c.at + 1) << c.name;
      EXPECT_EQ(pairAt, expectedPair) << c.name;
    }
  }

  // The key enumerator ends at its next step after a change.
  auto d = make();
  auto keys = d->keyEnumerator();
  EXPECT_FALSE(keys->nextObject().isNil());
  d->setObject(1, "added");
  EXPECT_THROW(keys->nextObject(), base::Exception);

  // Arrays: the element in hand stays valid, and a change on the last element ends the walk too.
  for (size_t at : {size_t{0}, size_t{2}}) {
    auto a = jcArray(mutableObjectFromJSONString("[\"" + boxed("0").str() + "\",\"" + boxed("1").str() +
                                                 "\",\"" + boxed("2").str() + "\"]"));
    std::vector<std::string> seen;
    std::string reason;
    try {
      size_t step = 0;
      for (const base::Value& v : *a) {
        if (step++ == at) a->removeAllObjects();
        seen.push_back(v.str());
      }
    } catch (const base::Exception& e) {
      reason = e.reason();
    }
    EXPECT_EQ(reason.rfind("*** Collection <JCArray: 0x", 0), 0u) << at << ": " << reason;
    ASSERT_EQ(seen.size(), at + 1);
    EXPECT_EQ(seen.back(), boxed(std::to_string(at)).str());
  }
}

// A container of its own whose shared pointer cannot be made ends as an empty one: the parse fails
// with its memory error and leaves nothing behind (the sanitizers check the reads and the leaks).
TEST(JCCollectionsTest, ContainerWhoseControlBlockFailsEndsEmpty) {
  for (const char* json :
       {R"([["a text well beyond the inline limit"]])", R"([{"k":"a text well beyond the inline limit"}])",
        R"({"k":"a text well beyond the inline limit","l":[1]})"}) {
    base::ErrorPtr error;
    JCFailControlBlocksForTesting(1);
    base::Value v = JSONCodecDeserializing::mutableObjectFromJSONStringWithParseOptions(
        json, JCParseOptionStrict, &error);
    JCFailControlBlocksForTesting(0);
    EXPECT_TRUE(v.isNil()) << json;
    ASSERT_NE(error, nullptr) << json;
    EXPECT_NE(error->localizedDescription().find("Unable to resize temporary buffer"), std::string::npos)
        << error->localizedDescription();
    // The next parse is whole.
    EXPECT_EQ(mutableObjectFromJSONString(json), objectFromJSONString(json)) << json;
  }
}

}  // namespace

// The JSON dictionary places, replaces and finds a key made of shared parts (9 arrays, each holding
// 6 references to the next: 6^8 paths) at the cost of what it stores, and two such keys made apart
// but equal are one key.
TEST(JCCollectionsTest, KeysOfSharedPartsCostTheirStoredSizeNotTheirPaths) {
  auto key = [](const base::Value& leaf) {
    base::Value next(base::Array::create({leaf}, false));
    for (int level = 1; level < 9; ++level)
      next = base::Value(base::Array::create(std::vector<base::Value>(6, next), false));
    return next;
  };
  auto d = jcDictionary(mutableObjectFromJSONString("{}"));
  const size_t before = base::keyStepsForTesting();
  d->setObject(1, key(base::Value(1)));
  d->setObject(2, key(base::Value(1.0)));
  d->setObject(3, key(base::Value(2)));
  const base::Value* found = d->objectForKey(key(base::Value(1u)));
  EXPECT_LE(base::keyStepsForTesting() - before, 40u * (9 * 6 + 1));
  EXPECT_EQ(d->count(), 2u);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, base::Value(2));
}

using testsupport::ChangesOnEnd;

// Replacing or removing a value whose end grows the same dictionary or array past several growth
// steps finishes the container's own change before the value goes.
TEST(JCCollectionsTest, ValueWhoseEndChangesItsContainerGoesAfterTheChange) {
  constexpr int kAdded = 40;
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "remove");
    auto d = jcDictionary(mutableObjectFromJSONString("{}"));
    JCDictionary* raw = d.get();
    d->setObject(base::Value(std::make_shared<ChangesOnEnd>([raw] {
                   for (int i = 0; i < kAdded; ++i) raw->setObject(i, "added" + std::to_string(i));
                 })),
                 "victim");
    if (replace)
      d->setObject("plain", "victim");
    else
      d->removeObjectForKey(base::Value("victim"));
    EXPECT_EQ(d->count(), kAdded + (replace ? 1u : 0u));
    EXPECT_EQ(d->valueForKey("added7"), base::Value(7));

    auto a = jcArray(mutableObjectFromJSONString("[1,2,3]"));
    JCArray* rawArray = a.get();
    a->insertObject(base::Value(std::make_shared<ChangesOnEnd>([rawArray] {
                      for (int i = 0; i < kAdded; ++i) rawArray->addObject(i);
                    })),
                    0);
    if (replace)
      a->replaceObjectAtIndex(0, base::Value("plain"));
    else
      a->removeObjectAtIndex(0);
    ASSERT_EQ(a->count(), 3u + kAdded + (replace ? 1u : 0u));
  }
}

// Growth places the stored keys again; two of them that have come to compare equal since they were
// stored (each holds a mutable array, and one array changed) become one pair there. The pair given up
// goes once the change is whole: its end finds every key, the one being set too, and what it writes
// stays.
TEST(JCCollectionsTest, PairGivenUpWhileTheTableGrowsGoesAfterTheChange) {
  constexpr int kAdded = 40;
  // Declared before the dictionary, whose own end meets the pair kept.
  bool armed = true;
  int unrelated = 0;
  std::vector<std::string> missingAtEnd;
  auto d = jcDictionary(mutableObjectFromJSONString("{}"));
  JCDictionary* raw = d.get();
  auto inner = base::Array::create();
  const base::Value first(base::Array::create({base::Value(inner)}, false));
  const base::Value second(base::Array::create({base::Value(base::Array::create({1}))}, false));
  auto victim = [&] {
    return base::Value(std::make_shared<testsupport::ChangesOnEnd>([&] {
      if (!armed) return;
      armed = false;
      for (int i = 0; i < unrelated; ++i)
        if (!raw->objectForKey("u" + std::to_string(i))) missingAtEnd.push_back("u" + std::to_string(i));
      if (!raw->objectForKey("new")) missingAtEnd.push_back("new");
      for (int i = 0; i < kAdded; ++i) raw->setObject(i, "added" + std::to_string(i));
    }));
  };
  d->setObject(victim(), first);
  d->setObject(victim(), second);
  for (; JCDictionaryCapacityForCount(d->count() + 1) <= d->capacity(); ++unrelated)
    d->setObject(unrelated, "u" + std::to_string(unrelated));
  const size_t capacityBefore = d->capacity();
  inner->addObject(1);

  d->setObject("value", "new");
  ASSERT_GT(d->capacity(), capacityBefore);
  ASSERT_FALSE(armed) << "no pair was given up";
  EXPECT_EQ(missingAtEnd, std::vector<std::string>{});
  EXPECT_EQ(d->count(), static_cast<size_t>(unrelated) + 2 + kAdded);
  for (int i = 0; i < unrelated; ++i) EXPECT_EQ(d->valueForKey("u" + std::to_string(i)), base::Value(i)) << i;
  for (int i = 0; i < kAdded; ++i)
    EXPECT_EQ(d->valueForKey("added" + std::to_string(i)), base::Value(i)) << i;
  EXPECT_EQ(d->valueForKey("new"), base::Value("value"));
  ASSERT_NE(d->objectForKey(second), nullptr);
}

// Dictionaries with collection keys compare by their pairs, a JSON one and a platform one alike,
// whichever is looked up in: a stored key met on the way to the one looked for is no match.
TEST(JCCollectionsTest, DictionariesWithCollectionKeysCompareByTheirPairs) {
  constexpr int kKeys = 64;
  auto pairs = [](int lastKey, int lastValue) {
    std::vector<std::pair<base::Value, base::Value>> p;
    for (int i = 0; i < kKeys; ++i) {
      const bool last = i == kKeys - 1;
      p.emplace_back(base::Value(base::Array::create({base::Value(last ? lastKey : i)}, false)),
                     base::Value(last ? lastValue : i));
    }
    return p;
  };
  auto json = [](const std::vector<std::pair<base::Value, base::Value>>& p) {
    auto d = jcDictionary(mutableObjectFromJSONString("{}"));
    for (const auto& [k, v] : p) d->setObject(v, k);
    return base::Value(d);
  };
  const base::Value a = json(pairs(kKeys - 1, kKeys - 1));
  const struct {
    const char* name;
    base::Value other;
    bool equal;
  } cases[] = {
      {"json, equal", json(pairs(kKeys - 1, kKeys - 1)), true},
      {"json, one object differs", json(pairs(kKeys - 1, -1)), false},
      {"json, one key differs", json(pairs(-1, kKeys - 1)), false},
      {"platform, equal", base::Value(base::Dictionary::create(pairs(kKeys - 1, kKeys - 1), false)), true},
      {"platform, one key differs", base::Value(base::Dictionary::create(pairs(-1, kKeys - 1), false)),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(a.isEqual(c.other), c.equal);
    EXPECT_EQ(c.other.isEqual(a), c.equal);
  }
}

// Equal dictionaries with collection keys that each hold one of two large arrays (differing in
// their first member) compare at the cost of what they store when one is a JSON dictionary, whose
// table keeps no hashes: a key met on the probe run that holds the other large array is passed
// over, not compared again at the cost of that array for every lookup.
TEST(JCCollectionsTest, CollectionKeysOnAProbeRunCompareAtTheCostOfWhatTheyStore) {
  constexpr int kShared = 200, kKeys = 200;
  auto large = [](int first) {
    std::vector<base::Value> members;
    for (int i = 0; i < kShared; ++i)
      members.emplace_back(base::Array::create({base::Value(i ? i : first)}, false));
    return base::Value(base::Array::create(std::move(members), false));
  };
  auto dictionary = [&](bool json) {
    const base::Value parts[] = {large(0), large(-1)};
    std::vector<std::pair<base::Value, base::Value>> pairs;
    for (int i = 0; i < kKeys; ++i) {
      // The large array comes last, and so is compared first.
      const base::Value key(base::Array::create(
          {base::Value(base::Array::create({base::Value(i)}, false)), parts[i % 2]}, false));
      pairs.emplace_back(key, base::Value(i));
    }
    if (!json) return base::Value(base::Dictionary::create(std::move(pairs), false));
    auto d = jcDictionary(mutableObjectFromJSONString("{}"));
    for (const auto& [k, v] : pairs) d->setObject(v, k);
    return base::Value(d);
  };
  const base::Value json = dictionary(true), platform = dictionary(false);
  const struct {
    const char* name;
    base::Value a, b;
  } cases[] = {{"json in json", json, dictionary(true)}, {"platform in json", platform, json}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = base::keyStepsForTesting();
    EXPECT_TRUE(c.a.isEqual(c.b));
    // Each dictionary stores about 4 * kShared + 3 * kKeys members and collections.
    EXPECT_LE(base::keyStepsForTesting() - before, 4u * (4 * kShared + 3 * kKeys));
  }
}
