/*
 * Checks that AppRegisterInfo and AppSettingItem survive a round trip through base::KeyedArchiver
 * and base::KeyedUnarchiver. Each test fills an object, archives it, and reads the raw property
 * list wherever key spellings or number storage matter. It then unarchives the bytes and compares
 * each field. rootRecord parses the archive and returns entry 1 of its $objects array, which the
 * tests treat as the root object's record. The last test archives a lookalike class under the
 * AppRegisterInfo class name to show how values of the wrong kind are read back.
 */
#include "src/wechat/AppRegisterInfo.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/base/plist.h"

namespace {

// The archive's record of the root object.
base::Value rootRecord(const base::Data& archive) {
  // Bytes that do not parse as a property list give an empty Value instead of a record.
  auto plist = base::plist::read(archive);
  if (!plist) return {};
  const base::Value& objects = (*plist)["$objects"];
  // The root record is read at index 1 of $objects; entry 0 is not used here.
  return objects[1];
}

// Every field is set, with values at the edges of 32 bits (4000000000, 0xFFFFFFFF, 4000000001), so
// the test checks both the stored form and the value read back; rankWeight is set to 9 but
// expected back as 0.
TEST(AppRegisterInfoTest, EveryFieldButTheRankWeightSurvivesTheArchive) {
  auto info = std::make_shared<AppRegisterInfo>();
  info->appAddedByUser = true;
  info->appID = "wx1";
  info->appIdentifier = "com.example.a";
  info->appName = "A";
  info->appName4ZhTw = "A-tw";
  info->appName4EnUs = "A-us";
  info->appDescription = "d";
  info->appDescription4EnUs = "d-us";
  info->appDescription4ZhTw = "d-tw";
  info->appInstallUrl = "http://i.test/";
  info->needUpdateInfo = true;
  info->needUpdateIcon = true;
  info->needUpdateWatermark = true;
  info->appInfoVer = 3;
  info->appIconUrl = "http://icon.test/";
  info->appWatermarkUrl = "http://wm.test/";
  info->lastUpdateInfoTime = 4000000000u;
  info->lastUpdateWatermarkTime = 5;
  info->lastUpdateIconTime = 6;
  info->appTypeList = "1,2";
  info->appDevInfo = "dev";
  info->appInfoFlag = 0xFFFFFFFFu;
  info->appUpdateVersion = 8;
  info->appCanShowNew = true;
  info->isNewApp = true;
  info->appDownloadUrl = "http://dl.test/";
  info->appDownloadUrlMD5 = "md5";
  info->nextUpdateInfoTime = 4000000001u;
  info->rankWeight = 9;

  // The object is archived wrapped in base::Value; the ASSERT stops the test here because every
  // later check needs the bytes.
  auto data = base::KeyedArchiver::archivedDataWithRootObject(base::Value(info));
  ASSERT_TRUE(data);
  base::Value record = rootRecord(*data);
  // The archive's own key spellings.
  for (const char* key :
       {"added", "description", "appurl", "needUpdateWaterMark", "appiconurl", "apptypelist"})
    EXPECT_FALSE(record[key].isNil()) << key;
  // These field names must not appear as keys: the archive stores the first three under the
  // spellings checked above and rankWeight not at all.
  for (const char* key : {"appAddedByUser", "appDescription", "appInstallUrl", "rankWeight"})
    EXPECT_TRUE(record[key].isNil()) << key;
  // The numbers as the format stores them: some as their value, others as the same 32 bits signed.
  const std::pair<const char*, long long> kStoredNumbers[] = {
      {"lastUpdateInfoTime", 4000000000LL},
      {"appinfoflag", -1},
      {"nextupdateinfotime", 4000000001LL - (1LL << 32)},
      {"appInfoVer", 3}};
  // The property list is parsed again so the record's UID references can be resolved into the
  // shared $objects table.
  const base::Value objects = (*base::plist::read(*data))["$objects"];
  for (const auto& [key, stored] : kStoredNumbers) {
    auto ref = record[key].as<base::PlistUID>();
    ASSERT_TRUE(ref) << key;
    // Each number in the record is a PlistUID into $objects, e.g. nextupdateinfotime's 4000000001
    // is stored as 4000000001 - 4294967296 = -294967295 and appinfoflag's 0xFFFFFFFF as -1, while
    // lastUpdateInfoTime keeps 4000000000.
    EXPECT_EQ(objects[ref->value()].longLongValue(), stored) << key;
  }

  // Reading back turns the signed forms into unsigned values again: -1 becomes 0xFFFFFFFF and
  // -294967295 becomes 4000000001.
  auto back = base::KeyedUnarchiver::unarchiveObjectWithData(*data).as<AppRegisterInfo>();
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->appAddedByUser);
  EXPECT_EQ(back->appID, "wx1");
  EXPECT_EQ(back->appIdentifier, "com.example.a");
  EXPECT_EQ(back->appName4ZhTw, "A-tw");
  EXPECT_EQ(back->appName4EnUs, "A-us");
  EXPECT_EQ(back->appDescription, "d");
  EXPECT_EQ(back->appDescription4EnUs, "d-us");
  EXPECT_EQ(back->appDescription4ZhTw, "d-tw");
  EXPECT_EQ(back->appInstallUrl, "http://i.test/");
  EXPECT_TRUE(back->needUpdateInfo && back->needUpdateIcon && back->needUpdateWatermark);
  EXPECT_EQ(back->appInfoVer, 3u);
  EXPECT_EQ(back->appIconUrl, "http://icon.test/");
  EXPECT_EQ(back->appWatermarkUrl, "http://wm.test/");
  EXPECT_EQ(back->lastUpdateInfoTime, 4000000000u);
  EXPECT_EQ(back->lastUpdateWatermarkTime, 5u);
  EXPECT_EQ(back->lastUpdateIconTime, 6u);
  EXPECT_EQ(back->appTypeList, "1,2");
  EXPECT_EQ(back->appDevInfo, "dev");
  EXPECT_EQ(back->appInfoFlag, 0xFFFFFFFFu);
  EXPECT_EQ(back->appUpdateVersion, 8u);
  EXPECT_TRUE(back->appCanShowNew && back->isNewApp);
  EXPECT_EQ(back->appDownloadUrl, "http://dl.test/");
  EXPECT_EQ(back->appDownloadUrlMD5, "md5");
  EXPECT_EQ(back->nextUpdateInfoTime, 4000000001u);
  // The 9 set before archiving is lost, so the field keeps its default of 0.
  EXPECT_EQ(back->rankWeight, 0u);
  // description() is built from appName and appID alone.
  EXPECT_EQ(back->description(), "{ name:A appid:wx1}");
}

// Unlike AppRegisterInfo, an AppSettingItem keeps appAddedByUser under its field name; flag
// 0x80000001 has its top bit set, so this also checks that it comes back unsigned.
TEST(AppRegisterInfoTest, SettingItemsArchiveUnderTheirFieldNames) {
  auto item = std::make_shared<AppSettingItem>();
  item->appID = "wx1";
  item->openID = "o1";
  item->flag = 0x80000001u;
  item->appAddedByUser = true;
  auto data = base::KeyedArchiver::archivedDataWithRootObject(base::Value(item));
  ASSERT_TRUE(data);
  EXPECT_FALSE(rootRecord(*data)["appAddedByUser"].isNil());
  auto back = base::KeyedUnarchiver::unarchiveObjectWithData(*data).as<AppSettingItem>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->appID, "wx1");
  EXPECT_EQ(back->openID, "o1");
  EXPECT_EQ(back->flag, 0x80000001u);
  EXPECT_TRUE(back->appAddedByUser);
}

TEST(AppRegisterInfoTest, ValuesOfTheWrongKindReadAsEmpty) {
  // An archive whose string fields hold numbers and whose numbers hold strings.
  class Forged : public base::Archivable {
   public:
    // Reporting this class name makes the unarchiver build a real AppRegisterInfo from the forged
    // record.
    std::string className() const override { return "AppRegisterInfo"; }
    void encodeWithCoder(base::KeyedArchiver& c) const override {
      // A number stands in a string field, a string in a number field, and a dictionary in another
      // string field.
      c.encodeObject(base::Value(5), "appID");
      c.encodeObject(base::Value("x"), "appInfoVer");
      c.encodeObject(base::Value(base::Dictionary::create()), "appName");
    }
  };
  AppRegisterInfo registered;  // the class is known to the reader
  auto data = base::KeyedArchiver::archivedDataWithRootObject(base::Value(std::make_shared<Forged>()));
  ASSERT_TRUE(data);
  auto back = base::KeyedUnarchiver::unarchiveObjectWithData(*data).as<AppRegisterInfo>();
  ASSERT_TRUE(back);
  // The mistyped fields read as nullopt for strings and 0 for numbers, and the object itself still
  // unarchives.
  EXPECT_EQ(back->appID, std::nullopt);
  EXPECT_EQ(back->appName, std::nullopt);
  EXPECT_EQ(back->appInfoVer, 0u);
}

}  // namespace
