/*
 * Tests how request and response objects travel between apps on pasteboards. Each object becomes a
 * list of items, and the pasteboard it goes on is named from its kind and its id. A read checks
 * the id and the archive limits, user info is taken only from the object's own pasteboard, and
 * removal clears the pasteboard only while it still holds the object. The fixture starts every
 * test on system 6.1. `useSystem` must run before `put`, because the system chooses between named
 * pasteboards and the general one. The last test has Python's plistlib read the archive as a
 * standard keyed archive.
 */
#include "src/WeiboSDK/core/WBDataTransferObject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/base/keyed_archive.h"
#include "platform/base/read_budget.h"
#include "src/WeiboSDK/core/WBBaseRequest.h"
#include "tests/src/WeiboSDK/weibo_env.h"
#include "tests/support/temp_dir.h"

namespace {

class WBTransferTest : public WeiboTest {
 protected:
  void SetUp() override {
    WeiboTest::SetUp();
    useSystem("6.1");  // named pasteboards
  }

  // Builds a request with every field the tests check: a redirect URI, a scope, and an app with
  // the test key and a bundle id. Its requestID is whatever `request()` gives it.
  static std::shared_ptr<WBAuthorizeRequest> authRequest() {
    auto r = WBAuthorizeRequest::request();
    r->redirectURI = "http://example.test/cb";
    r->scope = "all";
    r->app = std::make_shared<WeiboSDK3rdApp>();
    r->app->appKey = kTestAppKey;
    r->app->bundleID = "com.example.app";
    return r;
  }

  // Writes the object's items to the pasteboard named for the kind and the id. The id need not be
  // the object's own, which is how a read under the wrong id is staged.
  static void put(const WBDataTransferObject& object, const std::string& id, WBTransferKind kind) {
    auto items = object.transferObjectsForPasteboard();
    ASSERT_TRUE(items);
    WeiboSDK::pasteboardWithName(WBDataTransferObject::pasteboardNameWithID(kind, id), true)
        ->setItems(*items);
  }

  // Keyed-archives a value into the bytes a pasteboard item carries, for the cases written by hand
  // below.
  static base::Data archive(const base::Value& v) {
    return *base::KeyedArchiver::archivedDataWithRootObject(v);
  }
};

TEST_F(WBTransferTest, ItemsNamesAndURLs) {
  auto r = authRequest();
  // The sdkVersion set here is not what goes out: the items carry the kit's own version string,
  // and so do both schemes below.
  r->sdkVersion = "999";
  auto items = r->transferObjectsForPasteboard();
  ASSERT_TRUE(items);
  // There are three items in order: the archived object, the app, then the version. With userInfo
  // set, the userInfo item takes index 1, ahead of the app.
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].begin()->first, "transferObject");
  EXPECT_EQ((*items)[1].begin()->first, "app");
  EXPECT_EQ((*items)[2].begin()->first, "sdkVersion");
  EXPECT_EQ((*items)[2].begin()->second.data().str(), "003123000");
  r->userInfo = base::Dictionary::create({{"k", "v"}});
  EXPECT_EQ((*r->transferObjectsForPasteboard())[1].begin()->first, "userInfo");

  // The name is the kind's prefix plus a 32-character uppercase hex string derived from the id, so
  // ids that differ only in case get different pasteboards.
  const auto lowerName = WBDataTransferObject::pasteboardNameWithID(WBTransferKind::Request, "abc");
  EXPECT_EQ(lowerName, "weibosdk_request_900150983CD24FB0D6963F7D28E17F72");
  EXPECT_NE(lowerName, WBDataTransferObject::pasteboardNameWithID(WBTransferKind::Request, "ABC"));
  r->requestID = "R1";
  // Both schemes carry the request id and the kit's version in the query. Only the scheme differs:
  // weibosdk for the Weibo app, and wb plus the app key for a third-party app.
  EXPECT_EQ(r->openWeiboAppScheme(), "weibosdk://request?id=R1&sdkversion=003123000");
  EXPECT_EQ(r->open3rdAppSchemeWithAppKey("42"), "wb42://request?id=R1&sdkversion=003123000");
}

// A dictionary naming a registered class in `__class` rebuilds an object of that class. Its
// objectID comes from requestID for request types and from responseID otherwise. A class outside
// the list, or no `__class` at all, gives nothing.
TEST_F(WBTransferTest, EveryTransferClassRebuildsFromItsDictionary) {
  for (const auto& name : WBDataTransferObject::transferClassNames()) {
    auto dict =
        base::Dictionary::create({{"__class", base::Value(name)}, {"requestID", "q"}, {"responseID", "s"}});
    auto object = WBDataTransferObject::mappedObjectWithDictionary(*dict);
    ASSERT_TRUE(object) << name;
    EXPECT_EQ(object->className(), name);
    EXPECT_EQ(object->objectID(), object->transferType() == "request" ? "q" : "s") << name;
  }
  EXPECT_FALSE(
      WBDataTransferObject::mappedObjectWithDictionary(*base::Dictionary::create({{"__class", "NSObject"}})));
  EXPECT_FALSE(WBDataTransferObject::mappedObjectWithDictionary(*base::Dictionary::create()));
}

TEST_F(WBTransferTest, ReadingChecksTheIdAndGivesTheEmptyObjectForWhatItCannotName) {
  auto r = authRequest();
  // Written under r's own id, the read returns a full WBAuthorizeRequest, including its app and
  // the kit's version.
  put(*r, r->requestID, WBTransferKind::Request);
  auto read = WBDataTransferObject::objectFromPasteboardWithID(WBTransferKind::Request, r->requestID);
  auto back = std::dynamic_pointer_cast<WBAuthorizeRequest>(read);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->redirectURI, r->redirectURI);
  EXPECT_EQ(back->app->bundleID, "com.example.app");
  EXPECT_EQ(back->sdkVersion, "003123000");

  // The pasteboard of "other" holds r: another id, so nothing.
  put(*r, "other", WBTransferKind::Request);
  EXPECT_FALSE(WBDataTransferObject::objectFromPasteboardWithID(WBTransferKind::Request, "other"));
  // A pasteboard that was never written gives nothing as well.
  EXPECT_FALSE(WBDataTransferObject::objectFromPasteboardWithID(WBTransferKind::Request, "none"));

  // What the kit does not read: an unknown class, a registered archivable class, too large an item, a
  // root that is no dictionary, nesting too deep. Each gives the empty object with the asked id.
  struct Archived : base::Archivable {
    std::string className() const override { return "WBProbeObject"; }
    void encodeWithCoder(base::KeyedArchiver& c) const override { c.encodeObject("x", "x"); }
  };
  base::KeyedUnarchiver::registerClass("WBProbeObject",
                                       [](base::KeyedUnarchiver&) { return std::make_shared<Archived>(); });
  base::Value deep("leaf");
  // Wraps the leaf in kWBMaxArchiveDepth + 1 one-element arrays, so the "too deep" dictionary
  // below nests past the depth limit.
  for (int i = 0; i < kWBMaxArchiveDepth + 1; ++i) deep = base::Value(base::Array::create({deep}));
  struct Case {
    const char* name;
    base::Value item;
  } cases[] = {
      {"unknown class",
       archive(base::Value(base::Dictionary::create({{"__class", "NSTask"}, {"requestID", "q1"}})))},
      {"no class", archive(base::Value(base::Dictionary::create({{"requestID", "q1"}})))},
      {"registered class",
       archive(base::Value(base::Dictionary::create({{"__class", "WBAuthorizeRequest"},
                                                     {"requestID", "q1"},
                                                     {"o", base::Value(std::make_shared<Archived>())}})))},
      {"too large", base::Value(base::Data(std::string(kWBMaxArchiveBytes + 1, 'x')))},
      {"not a dictionary", archive(base::Value(base::Array::create({"q1"})))},
      {"too deep", archive(base::Value(base::Dictionary::create(
                       {{"__class", "WBAuthorizeRequest"}, {"requestID", "q1"}, {"d", deep}})))},
      {"text", base::Value("q1")},
  };
  // Each case is the only item on q1's pasteboard. Unlike the mismatched id above, the read still
  // returns an object: a plain WBBaseRequest with the asked id that passes validateAfterReceive.
  for (const auto& c : cases) {
    WeiboSDK::pasteboardWithName(WBDataTransferObject::pasteboardNameWithID(WBTransferKind::Request, "q1"),
                                 true)
        ->setItems({{{"transferObject", c.item}}});
    auto empty = WBDataTransferObject::objectFromPasteboardWithID(WBTransferKind::Request, "q1");
    ASSERT_TRUE(empty) << c.name;
    EXPECT_EQ(empty->className(), "WBBaseRequest") << c.name;
    EXPECT_EQ(empty->objectID(), "q1") << c.name;
    EXPECT_TRUE(empty->validateAfterReceive()) << c.name;
  }
}

TEST_F(WBTransferTest, UserInfoComesOnlyFromTheObjectsOwnPasteboard) {
  // From system 7 on every object shares the general pasteboard.
  useSystem("7.0");
  auto r = authRequest();
  r->userInfo = base::Dictionary::create({{"from", "other app"}});
  // Under 7.0, put writes r, together with its user info, to the general pasteboard.
  put(*r, r->requestID, WBTransferKind::Request);

  // A request made here carries only what it was given, whatever the pasteboard holds.
  auto local = authRequest();
  EXPECT_FALSE(local->userInfo);
  auto items = local->transferObjectsForPasteboard();
  ASSERT_TRUE(items);
  // Still three items: nothing on the shared pasteboard adds a userInfo item to a request made
  // here.
  EXPECT_EQ(items->size(), 3u);

  // Read under another id: nothing, so no user info either.
  EXPECT_FALSE(WBDataTransferObject::objectFromPasteboardWithID(WBTransferKind::Request, local->requestID));
  // Under r's own id the read finds the user info that was written with r.
  auto read = WBDataTransferObject::objectFromPasteboardWithID(WBTransferKind::Request, r->requestID);
  ASSERT_TRUE(read && read->userInfo);
  EXPECT_EQ(read->userInfo->valueForKey("from").str(), "other app");
}

// Another app may name one archive in any number of items: each kind is read once, from the last
// item of it, so what the read builds stays the same however many items name the archives.
TEST_F(WBTransferTest, ArchivesNamedByManyItemsAreReadOnce) {
  auto r = authRequest();
  // A 4096-character note makes the userInfo archive large, so reading it once per copy would show
  // plainly in the byte count.
  r->userInfo = base::Dictionary::create({{"note", std::string(4096, 'u')}});
  auto items = r->transferObjectsForPasteboard();
  ASSERT_TRUE(items);
  // Writes the item list repeated `copies` times to r's pasteboard and reads it back. It returns
  // the bytes that readBytesBuiltForTesting counts during that one read.
  auto built = [&](size_t copies) {
    auto many = *items;
    for (size_t i = 1; i < copies; ++i) many.insert(many.end(), items->begin(), items->end());
    WeiboSDK::pasteboardWithName(r->pasteboardName(), true)->setItems(many);
    const size_t before = base::readBytesBuiltForTesting();
    auto read = WBDataTransferObject::objectFromPasteboardWithID(WBTransferKind::Request, r->requestID);
    EXPECT_TRUE(read && read->userInfo);
    return base::readBytesBuiltForTesting() - before;
  };
  const size_t once = built(1);
  // With 64 copies the bytes built stay under twice the bytes for one copy; reading every copy
  // would give about 64 times as many.
  EXPECT_LT(built(64), 2 * once);
}

TEST_F(WBTransferTest, RemovalEmptiesTheGeneralPasteboardOnlyWhileItHoldsTheObject) {
  useSystem("7.0");
  auto r = authRequest();
  put(*r, r->requestID, WBTransferKind::Request);
  // The user copies a text since: it stays.
  device::Pasteboard::general()->setString("copied by the user");
  // The general pasteboard now holds the user's text rather than r's items, so the removal leaves
  // it as it is.
  r->removeFromPasteboard();
  EXPECT_EQ(device::Pasteboard::general()->string(), "copied by the user");
  put(*r, r->requestID, WBTransferKind::Request);
  // A response whose request id is r's is not r.
  WBDataTransferObject::removeFromPasteboardWithID(WBTransferKind::Response, r->requestID);
  // The Response kind with r's id does not match r, so r's items stay.
  EXPECT_FALSE(device::Pasteboard::general()->items().empty());
  r->removeFromPasteboard();
  EXPECT_TRUE(device::Pasteboard::general()->items().empty());

  // Below 7 the named pasteboard goes.
  useSystem("6.1");
  put(*r, r->requestID, WBTransferKind::Request);
  r->removeFromPasteboard();
  // On 6.1 the removal deletes r's named pasteboard, and the lookup with false then finds none.
  EXPECT_FALSE(device::Pasteboard::withName(r->pasteboardName(), false));
}

// Writes the transfer-object item and the userInfo item to files, and has Python's plistlib follow
// the UID references from `$top` root through NS.keys and NS.objects. The printed line pins both
// the keyed-archive layout and the values.
TEST_F(WBTransferTest, TheTransferArchiveReadsWithPlistlib) {
  auto r = authRequest();
  r->requestID = "REQ-1";
  r->userInfo = base::Dictionary::create({{"task", "share"}});
  auto items = r->transferObjectsForPasteboard();
  ASSERT_TRUE(items);
  testsupport::TempDir dir("lw-weibo-plistlib");
  const std::string transfer = dir / "transfer.bplist", info = dir / "userinfo.bplist";
  std::ofstream(transfer, std::ios::binary) << (*items)[0].at("transferObject").data().str();
  std::ofstream(info, std::ios::binary) << (*items)[1].at("userInfo").data().str();
  const std::string script = dir / "read.py";
  // A reader no one here wrote follows the archive's references to the root dictionary.
  std::ofstream(script) << R"(import plistlib, sys
def root(path):
    a = plistlib.load(open(path, 'rb'))
    objs = a['$objects']
    def value(ref):
        o = objs[ref.data if isinstance(ref, plistlib.UID) else ref]
        if isinstance(o, dict) and 'NS.keys' in o:
            return {value(k): value(v) for k, v in zip(o['NS.keys'], o['NS.objects'])}
        return o
    assert a['$archiver'] == 'NSKeyedArchiver' and a['$version'] == 100000
    return value(a['$top']['root'])
t = root(sys.argv[1])
print(t['__class'], t['requestID'], t['redirectURI'], t['scope'], root(sys.argv[2]))
)";
  std::string out;
  // `2>&1` puts any Python error into `out`, so a missing interpreter or a failed assert shows up
  // in the mismatch below. If popen itself fails, `out` stays empty.
  if (FILE* p = ::popen(("python3 " + script + " " + transfer + " " + info + " 2>&1").c_str(), "r")) {
    char buf[1024];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  EXPECT_EQ(out, "WBAuthorizeRequest REQ-1 http://example.test/cb all {'task': 'share'}\n");
}

}  // namespace
