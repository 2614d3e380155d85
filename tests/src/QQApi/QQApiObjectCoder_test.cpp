// The QQ kit's archive forms: every content kind through a message archive and back, the ad item,
// the common content's dictionary form, and archives from another app that must read as nothing.

#include "src/QQApi/QQApiObjectCoder.h"

#include <gtest/gtest.h>

#include <functional>

#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiErrors.h"
#include "tests/support/heap_peak.h"

namespace {

base::Data bytes(const char* s) {
  return base::Data(std::string(s));
}

// Archives the message, decodes it with only the message classes allowed and returns the message,
// or null after a recorded test failure when either step fails.
std::shared_ptr<QQApiMessage> roundTrip(const std::shared_ptr<QQApiMessage>& message) {
  auto archive = QQApiArchive::encode(base::Value(message));
  EXPECT_TRUE(archive) << archive.errorDescription();
  if (!archive) return nullptr;
  auto read = QQApiArchive::decode(*archive, QQApiArchive::messageClasses());
  EXPECT_TRUE(read) << read.errorDescription();
  return read ? read->as<QQApiMessage>() : nullptr;
}

// Sets the same title and description the round-trip test expects from every kind.
template <class T>
std::shared_ptr<T> titled(std::shared_ptr<T> o) {
  o->title = "标题";
  o->description = "desc";
  return o;
}

// The object to build, the class name the archive gives back, and an optional check of that
// class's own fields.
struct KindCase {
  const char* name;
  std::function<std::shared_ptr<QQApiObject>()> make;
  const char* classBack;  // the class the archive gives back
  std::function<void(const QQApiObject&)> check;
};

// Every kind is archived inside a QZone request message and read back; the test checks the class
// it returns as and which fields survive.
TEST(QQApiObjectCoder, EveryKindComesBackAsItsArchivedKindWithItsArchivedFields) {
  // Extend objects keep their data and preview, while the image data list is dropped even when
  // set.
  auto extendFields = [](const QQApiObject& o) {
    auto& e = dynamic_cast<const QQApiExtendObject&>(o);
    EXPECT_EQ(e.data, bytes("file-bytes"));
    EXPECT_EQ(e.previewImageData, bytes("preview"));
    EXPECT_FALSE(e.imageDataArray);  // not archived
  };
  // The expected targetContentType is passed in: 0 for a plain URL, 1 audio, 2 video, 3 news, as
  // the cases show.
  auto urlFields = [](int type) {
    return [type](const QQApiObject& o) {
      auto& u = dynamic_cast<const QQApiURLObject&>(o);
      EXPECT_EQ(u.url, "http://example.com/a?b=1");
      EXPECT_EQ(u.previewImageData, bytes("preview"));
      EXPECT_EQ(u.targetContentType, type);
      EXPECT_FALSE(u.previewImageURL);  // not archived
    };
  };
  // A generic factory builds audio, video or news objects with the same URL and preview, and sets
  // previewImageURL and cflag, neither of which the archive keeps.
  auto media = [](auto factory) {
    return [factory] {
      auto o = factory(QQText("http://example.com/a?b=1"), QQText("标题"), QQText("desc"),
                       QQData(bytes("preview")));
      o->previewImageURL = "http://example.com/p.png";
      o->cflag = 8;
      return std::static_pointer_cast<QQApiObject>(o);
    };
  };
  // The group tribe image comes back as a plain image and the file as a plain extend object. Web
  // image, pay, common content, WPA, add friend, group chat, game binding and the base object come
  // back as the base class with only title and description.
  const KindCase cases[] = {
      {"text", [] { return titled(QQApiTextObject::objectWithText("你好 text")); }, "QQApiTextObject",
       [](const QQApiObject& o) { EXPECT_EQ(dynamic_cast<const QQApiTextObject&>(o).text, "你好 text"); }},
      {"extend",
       [] {
         return QQApiExtendObject::objectWithData(bytes("file-bytes"), bytes("preview"), "标题", "desc",
                                                  std::vector<base::Data>{bytes("x")});
       },
       "QQApiExtendObject", extendFields},
      {"image",
       [] {
         return QQApiExtendObject::objectWithData<QQApiImageObject>(bytes("file-bytes"), bytes("preview"),
                                                                    "标题", "desc");
       },
       "QQApiImageObject", extendFields},
      {"group tribe image",
       [] {
         auto o = QQApiExtendObject::objectWithData<QQApiGroupTribeImageObject>(
             bytes("file-bytes"), bytes("preview"), "标题", "desc");
         o->bid = "12";
         return o;
       },
       "QQApiImageObject", extendFields},
      {"file",
       [] {
         auto o = QQApiExtendObject::objectWithData<QQApiFileObject>(bytes("file-bytes"), bytes("preview"),
                                                                     "标题", "desc");
         o->fileName = "a.pdf";
         return o;
       },
       "QQApiExtendObject", extendFields},
      {"url",
       [] {
         return titled(QQApiURLObject::objectWithURL(QQText("http://example.com/a?b=1"), "标题", "desc",
                                                     bytes("preview"), 0));
       },
       "QQApiURLObject", urlFields(0)},
      {"audio", media([](auto... a) { return QQApiAudioObject::objectWithURL(a...); }), "QQApiAudioObject",
       urlFields(1)},
      {"video", media([](auto... a) { return QQApiVideoObject::objectWithURL(a...); }), "QQApiVideoObject",
       urlFields(2)},
      {"news", media([](auto... a) { return QQApiNewsObject::objectWithURL(a...); }), "QQApiNewsObject",
       urlFields(3)},
      {"result",
       [] {
         auto o = titled(std::make_shared<QQApiResultObject>());
         o->error = "-4";
         o->errorDescription = "取消";
         o->extendInfo = "not archived";
         return o;
       },
       "QQApiResultObject",
       [](const QQApiObject& o) {
         auto& r = dynamic_cast<const QQApiResultObject&>(o);
         EXPECT_EQ(r.error, "-4");
         EXPECT_EQ(r.errorDescription, "取消");
         EXPECT_FALSE(r.extendInfo);
       }},
      {"web image",
       [] {
         return QQApiWebImageObject::objectWithPreviewImageURL("http://example.com/p.png", "标题", "desc");
       },
       "QQApiObject", nullptr},
      {"pay", [] { return titled(QQApiPayObject::objectWithOrderNo("42", "info")); }, "QQApiObject", nullptr},
      {"common content",
       [] {
         return titled(QQApiCommonContentObject::objectWithLayoutType(1, base::Array::create({"t"}), nullptr,
                                                                      bytes("p")));
       },
       "QQApiObject", nullptr},
      {"wpa", [] { return titled(QQApiWPAObject::objectWithUin("10001")); }, "QQApiObject", nullptr},
      {"add friend", [] { return titled(QQApiAddFriendObject::objecWithOpenID("OPENID")); }, "QQApiObject",
       nullptr},
      {"group chat", [] { return titled(QQApiGroupChatObject::objectWithGroup("123")); }, "QQApiObject",
       nullptr},
      {"game binding",
       [] {
         return titled(QQApiGameConsortiumBindingGroupObject::objectWithGameConsortium("sig", "u", "z", "n"));
       },
       "QQApiObject", nullptr},
      {"base", [] { return titled(std::make_shared<QQApiObject>()); }, "QQApiObject", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto back =
        roundTrip(QQApiMessage::messageWithObject(c.make(), QQApiMessageTypeSendMessageToQQQZoneRequest));
    ASSERT_TRUE(back);
    // Type 7 is the QZone request type the message was built with.
    EXPECT_EQ(back->type, 7u);
    ASSERT_TRUE(back->object);
    EXPECT_EQ(back->object->className(), c.classBack);
    EXPECT_EQ(back->object->title, "标题");
    EXPECT_EQ(back->object->description, "desc");
    // cflag is not archived, so the 8 set by the media factory reads back as 0.
    EXPECT_EQ(back->object->cflag, 0u);
    if (c.check) c.check(*back->object);
  }
}

// A message archive written by hand: "ApiVersion", "type" and "object" as given.
class HandMessage : public base::Archivable {
 public:
  std::string className() const override { return "QQApiMessage"; }
  void encodeWithCoder(base::KeyedArchiver& c) const override {
    // A nil version leaves the key out, which tests a message with no version field.
    if (!version.isNil()) c.encodeObject(version, "ApiVersion");
    // The type is always 5, so a test can tell whether the decoder read the type at all.
    c.encodeInteger(5, "type");
    if (!object.isNil()) c.encodeObject(object, "object");
  }
  base::Value version = base::Value(1);
  base::Value object;
};

// An object wrapper written by hand, with whatever fields a test gives.
class HandCoder : public base::Archivable {
 public:
  // Uses the wrapper's class name with fields a test picks, so the test controls objectType,
  // ApiVersion and each content field.
  std::string className() const override { return "QQApiObjectCoderImpl"; }
  void encodeWithCoder(base::KeyedArchiver& c) const override {
    for (const auto& [key, value] : fields) c.encodeObject(value, key);
  }
  std::vector<std::pair<std::string, base::Value>> fields;
};

// On failure this records a test failure and returns empty data, so the decode that follows fails
// instead of crashing.
base::Data archive(const base::Value& root) {
  auto data = QQApiArchive::encode(root);
  EXPECT_TRUE(data) << data.errorDescription();
  return data ? *data : base::Data();
}

// The wrapper is archived to bytes and stored as the message's object field, an archive inside an
// archive, and the outer archive is decoded with the message classes allowed.
std::shared_ptr<QQApiMessage> messageWithCoder(std::vector<std::pair<std::string, base::Value>> fields) {
  auto coder = std::make_shared<HandCoder>();
  coder->fields = std::move(fields);
  auto message = std::make_shared<HandMessage>();
  message->object = base::Value(archive(base::Value(coder)));
  auto read = QQApiArchive::decode(archive(base::Value(message)), QQApiArchive::messageClasses());
  EXPECT_TRUE(read) << read.errorDescription();
  return read ? read->as<QQApiMessage>() : nullptr;
}

TEST(QQApiObjectCoder, WrapperNamesAndVersionsDecideWhatIsRead) {
  // No object at all: an empty text object (a missing name reads as text, no version reads nothing).
  auto empty = messageWithCoder({});
  ASSERT_TRUE(empty && empty->object);
  EXPECT_EQ(empty->object->className(), "QQApiTextObject");
  EXPECT_FALSE(empty->object->title);

  // An objectType outside the known kinds gives a message that keeps its type 5 but has no object.
  auto unknown = messageWithCoder({{"objectType", "QQApiSecretObject"}, {"ApiVersion", 1}, {"title", "t"}});
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->type, 5u);
  EXPECT_FALSE(unknown->object);

  // Without ApiVersion the named class is still built, but none of its fields are read.
  auto unversioned = messageWithCoder({{"objectType", "QQApiNewsObject"}, {"title", "t"}});
  ASSERT_TRUE(unversioned && unversioned->object);
  EXPECT_EQ(unversioned->object->className(), "QQApiNewsObject");
  EXPECT_FALSE(unversioned->object->title);

  // Fields of the wrong kind read as absent.
  auto wrong = messageWithCoder({{"objectType", "QQApiNewsObject"},
                                 {"ApiVersion", 1},
                                 {"title", 42},
                                 {"url", base::Value(bytes("http://x"))},
                                 {"previewImageData", "not data"},
                                 {"description", "kept"}});
  ASSERT_TRUE(wrong && wrong->object);
  auto& news = dynamic_cast<QQApiNewsObject&>(*wrong->object);
  EXPECT_FALSE(news.title);
  EXPECT_FALSE(news.url);
  EXPECT_FALSE(news.previewImageData);
  EXPECT_EQ(news.description, "kept");

  // A message below version 1 reads nothing else.
  auto old = std::make_shared<HandMessage>();
  old->version = base::Value(0);
  old->object = base::Value(
      archive(base::Value(std::make_shared<QQApiObjectCoderImpl>(QQApiTextObject::objectWithText("x")))));
  auto read = QQApiArchive::decode(archive(base::Value(old)), QQApiArchive::messageClasses());
  ASSERT_TRUE(read);
  auto m = read->as<QQApiMessage>();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, 0u);
  EXPECT_FALSE(m->object);
}

class Foreign : public base::Archivable {
 public:
  std::string className() const override { return "NSForeignThing"; }
  void encodeWithCoder(base::KeyedArchiver& c) const override { c.encodeObject("x", "x"); }
};

// Each archive here must decode to nothing under the message classes: bytes that are not an
// archive, a class outside the kit, a kit class not allowed here, nesting past kMaxDepth, or more
// than kMaxBytes bytes.
TEST(QQApiObjectCoder, HostileArchivesGiveNothing) {
  // Wraps the leaf kMaxDepth + 4 times, past the depth limit whatever it is.
  auto deep = base::Value::fromArray(base::Array::create({"leaf"}));
  for (int i = 0; i < QQApiArchive::kMaxDepth + 4; ++i)
    deep = base::Value::fromArray(base::Array::create({deep}));
  // A kit class, but not one of the message classes, so this slot refuses it.
  auto record = std::make_shared<QQPluginMetadata>();
  record->scheme = "QQ00000001";

  struct Case {
    const char* name;
    base::Data bytes;
  } cases[] = {
      {"not an archive", bytes("bplist00 garbage")},
      {"unknown class", archive(base::Value(std::make_shared<Foreign>()))},
      {"a kit class this slot does not take", archive(base::Value(record))},
      {"nested too deep", archive(deep)},
      {"too large", base::Data(std::string(QQApiArchive::kMaxBytes + 1, 'x'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(QQApiArchive::decode(c.bytes, QQApiArchive::messageClasses()));
  }

  // A message whose object is itself a message (not a wrapper) carries no object.
  auto inner = std::make_shared<HandMessage>();
  auto outer = std::make_shared<HandMessage>();
  outer->object = base::Value(archive(base::Value(inner)));
  auto read = QQApiArchive::decode(archive(base::Value(outer)), QQApiArchive::messageClasses());
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->as<QQApiMessage>());
  EXPECT_FALSE(read->as<QQApiMessage>()->object);
}

// The ad item is decoded with the element classes. All four fields read back at the version the
// kit writes, and the hand-written version 2 item reads back with no title.
TEST(QQApiObjectCoder, AdItemRoundTripsAtVersionOneOnly) {
  auto item = std::make_shared<QQApiAdItem>();
  item->title = "广告";
  item->description = "d";
  item->imageData = bytes("img");
  item->target = "http://example.com/ad";
  auto read = QQApiArchive::decode(archive(base::Value(item)), QQApiArchive::elementClasses());
  ASSERT_TRUE(read);
  auto back = read->as<QQApiAdItem>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title, "广告");
  EXPECT_EQ(back->description, "d");
  EXPECT_EQ(back->imageData, bytes("img"));
  EXPECT_EQ(back->target, "http://example.com/ad");

  // Writes version 2 with a title, to show that a later version is still read as an ad item but
  // its fields are skipped.
  class Version2 : public base::Archivable {
   public:
    std::string className() const override { return "QQApiAdItem"; }
    void encodeWithCoder(base::KeyedArchiver& c) const override {
      c.encodeInteger(2, "version");
      c.encodeObject("t", "title");
    }
  };
  auto later = QQApiArchive::decode(archive(base::Value(std::make_shared<Version2>())),
                                    QQApiArchive::elementClasses());
  ASSERT_TRUE(later && later->as<QQApiAdItem>());
  EXPECT_FALSE(later->as<QQApiAdItem>()->title);
}

// Common content is turned into a dictionary and read back, then the test checks which
// dictionaries are accepted and which refused.
TEST(QQApiObjectCoder, CommonContentDictionaryForm) {
  auto full = QQApiCommonContentObject::objectWithLayoutType(
      2, base::Array::create({"a"}), base::Array::create({base::Value(bytes("p"))}), bytes("v"));
  auto back =
      QQApiCommonContentObject::objectWithDictionary(base::Value::fromDictionary(full->toDictionary()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->layoutType, 2u);
  EXPECT_EQ(back->textArray->count(), 1u);
  EXPECT_EQ(back->pictureDataArray->count(), 1u);
  EXPECT_EQ(back->previewImageData, bytes("v"));

  // A dictionary holding only an empty pictureArray is read, with layoutType defaulting to 0.
  auto picturesOnly = QQApiCommonContentObject::objectWithDictionary(
      base::Value::fromDictionary(base::Dictionary::create({{"pictureArray", base::Array::create({})}})));
  ASSERT_TRUE(picturesOnly);
  EXPECT_EQ(picturesOnly->layoutType, 0u);

  // Refused: layoutType with neither array, a textArray that is not an array, a non-integer
  // layoutType, and a value that is not a dictionary.
  const base::Value refused[] = {
      base::Value::fromDictionary(base::Dictionary::create({{"layoutType", 1}})),
      base::Value::fromDictionary(base::Dictionary::create({{"textArray", "not an array"}})),
      base::Value::fromDictionary(
          base::Dictionary::create({{"textArray", base::Array::create({})}, {"layoutType", "x"}})),
      base::Value("not a dictionary"),
  };
  for (const auto& v : refused)
    EXPECT_FALSE(QQApiCommonContentObject::objectWithDictionary(v)) << v.description();
}

// Archives from another app that refer many times to one array or one string, as the keys of many
// dictionaries, read in proportion to their size: the work doubles with the archive, never grows 4
// times.
TEST(QQApiObjectCoder, SharedReferencesReadInProportionToTheArchive) {
  const struct {
    const char* name;
    std::function<base::Value(int n)> key;
  } shapes[] = {
      {"one array",
       [](int n) {
         std::vector<base::Value> members;
         for (int i = 0; i < n; ++i) members.emplace_back(i);
         return base::Value::fromArray(base::Array::create(std::move(members), false));
       }},
      {"one string", [](int n) { return base::Value(std::string(static_cast<size_t>(16 * n), 's')); }},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    size_t last = 0;
    // n doubles twice, so linear cost allows about 2x per step and quadratic cost would reach
    // about 4x.
    for (int n : {250, 500, 1000}) {
      SCOPED_TRACE(n);
      // The archiver writes the array once and the property list the string once; every dictionary
      // refers to them.
      const base::Value key = shape.key(n);
      std::vector<base::Value> dictionaries;
      for (int i = 0; i < n; ++i)
        dictionaries.push_back(base::Value::fromDictionary(base::Dictionary::create({{key, i}}, false)));
      const base::Data bytes =
          archive(base::Value::fromArray(base::Array::create(std::move(dictionaries), false)));
      // Counters of key steps and key bytes are sampled around the decode, and their sum is this
      // read's cost.
      const size_t steps = base::keyStepsForTesting(), read = base::keyBytesForTesting();
      auto root = QQApiArchive::decode(bytes, QQApiArchive::messageClasses());
      ASSERT_TRUE(root) << root.errorDescription();
      ASSERT_EQ(root->array()->count(), static_cast<size_t>(n));
      const size_t cost = base::keyStepsForTesting() - steps + base::keyBytesForTesting() - read;
      // The cost may be at most 8 per archive byte.
      EXPECT_LE(cost, 8 * bytes.size());
      if (last) {
        // Each doubling may raise the cost by at most 2.5x; e.g. 10000 at n = 250 allows at most
        // 25000 at n = 500, while quadratic growth would need about 40000.
        EXPECT_LE(cost, last * 5 / 2);
      }
      last = cost;
    }
  }
}

}  // namespace

// The same through the pasteboard's road, for an archive another app writes as the archiver writes
// any mutable array: a read-only array holding one mutable array, as the key of many dictionaries.
// Its placement lasts one table, so the read gives up as unreadable once its tables cost more than
// an archive of its size may: the work doubles with the archive, never grows 4 times.
TEST(QQApiObjectCoder, AKeyHoldingAMutableArrayCostsAtMostAMultipleOfTheArchive) {
  // Unlike the shapes above, this read must be refused, at a cost that stays within a bound that
  // grows with the archive.
  size_t last = 0;
  for (int n : {800, 1600, 3200}) {
    SCOPED_TRACE(n);
    // The mutable array is filled once every dictionary holds it: placed in each, it would cost the
    // test what the read must not.
    auto members = base::Array::create();
    const base::Value key =
        base::Value::fromArray(base::Array::create({base::Value::fromArray(members)}, false));
    std::vector<base::Value> dictionaries;
    for (int i = 0; i < n; ++i)
      dictionaries.push_back(base::Value::fromDictionary(base::Dictionary::create({{key, i}}, false)));
    // The members are added only after every dictionary holds the array, so the test never builds
    // n filled copies itself.
    for (int i = 0; i < n; ++i) members->addObject(base::Value(i));
    const base::Data bytes =
        archive(base::Value::fromArray(base::Array::create(std::move(dictionaries), false)));
    const size_t steps = base::keyStepsForTesting(), read = base::keyBytesForTesting();
    auto root = QQApiArchive::decode(bytes, QQApiArchive::messageClasses());
    const size_t cost = base::keyStepsForTesting() - steps + base::keyBytesForTesting() - read;
    // The read is refused as unreadable once its table work passes the budget, not with some other
    // error.
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error()->code(), kQQApiArchiveUnreadable);
    // The budget is 12 per archive byte plus a fixed 131072 (1 << 17) allowance.
    EXPECT_LE(cost, 12 * bytes.size() + (1 << 17));
    if (last) {
      EXPECT_LE(cost, last * 5 / 2);
    }
    last = cost;
  }
}

// An archive from another app whose many objects each name one long text: every object keeps a copy
// of it, so the read gives up as unreadable once the copies cost more than an archive of its size
// may, and holds at its peak no more than 64 times the archive and a fixed allowance.
TEST(QQApiObjectCoder, ObjectsCopyingOneLongTextAreCountedInTheReadsBudget) {
  // With 1200 objects each keeping its own copy, a full read would hold about 120 MB of text
  // alone.
  const std::string text(100'000, 't');
  const struct {
    const char* name;
    std::function<base::Value()> object;
  } shapes[] = {
      {"an ad item's title",
       [&] {
         auto item = std::make_shared<QQApiAdItem>();
         item->title = text;
         return base::Value(item);
       }},
      {"a message's object, an archive of its own",
       [&] { return base::Value(QQApiMessage::messageWithObject(QQApiTextObject::objectWithText(text))); }},
      {"a registration record's icon name",
       [&] {
         auto record = std::make_shared<QQPluginMetadata>();
         record->iconFiles.emplace(text, bytes("png"));
         return base::Value(record);
       }},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    // The property list writes the text once; every object refers to it.
    std::vector<base::Value> objects(1200);
    // Each element is a fresh object, but all of them hold the same text, which the property list
    // writes once.
    for (auto& o : objects) o = shape.object();
    const base::Data data = archive(base::Value::fromArray(base::Array::create(std::move(objects), false)));
    // HeapPeak records the most memory held while the decode runs, so the bound covers memory used
    // partway as well as what is held at the end.
    testsupport::HeapPeak peak;
    auto root = QQApiArchive::decode(data, QQApiArchive::objectClasses());
    const size_t held = peak.bytes();
    // The peak may be at most 64 per archive byte plus a fixed 64 MiB.
    EXPECT_LE(held, 64 * data.size() + (size_t{64} << 20));
    EXPECT_FALSE(root);
    // The error code is read only when the result is empty, so a wrongly accepted read reports one
    // failure instead of touching a missing error.
    if (!root) {
      EXPECT_EQ(root.error()->code(), kQQApiArchiveUnreadable);
    }
  }
}
