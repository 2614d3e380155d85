/*
 * Exercises the KSKeychain convenience calls and KSKeychainQuery against the shared keychain
 * store, which is redirected into a temporary folder for each test. The fixture clears app-scoped
 * shared instances and points KeychainStore at that folder before each case, then undoes both
 * afterwards, so stored items and the accessibility setting never carry from one case to the next.
 * The cases cover storing, replacing and deleting passwords, error codes and their texts, argument
 * checks that run before the store is touched, archived password objects, attribute listings and
 * synchronization filters. storedAccessibility reads the store directly to see which accessibility
 * value actually reached an item.
 */
#include "src/Libs/KSKeychain/KSKeychain.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/base/date.h"
#include "platform/base/shared_instance.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class KSKeychainTest : public testing::Test {
 protected:
  // The accessibility type starts and ends each case as a start of the app leaves it.
  void SetUp() override {
    base::resetSharedInstances(base::SharedScope::kApp);
    security::KeychainStore::setSharedFolderForTesting(root_ / "keychain");
  }
  void TearDown() override {
    base::resetSharedInstances(base::SharedScope::kApp);
    // Undoes SetUp in reverse order, dropping the shared instances before clearing the folder
    // override with an empty path.
    security::KeychainStore::setSharedFolderForTesting({});
  }
  std::optional<std::string> storedAccessibility(const char* service, const char* account) {
    std::vector<security::KeychainItem> items;
    security::KeychainQuery q;
    q.service = service;
    q.account = account;
    // Any matches synchronizable and local items alike, so the helper finds the item whichever
    // mode saved it.
    q.synchronizable = security::Synchronizable::Any;
    EXPECT_EQ(security::KeychainStore::shared().copyMatching(q, &items), security::errSecSuccess);
    // An item with no accessible value and a missing item both come back as nullopt, and the
    // accessibility test treats them the same.
    return items.empty() ? std::nullopt : items[0].accessible;
  }
  // root_ is initialised from tmp_, so tmp_ must stay declared first, because members initialise
  // in declaration order.
  testsupport::TempDir tmp_{"lw-kskeychain"};
  const fs::path root_ = tmp_.path();
};

TEST_F(KSKeychainTest, StoreReadReplaceDelete) {
  EXPECT_FALSE(KSKeychain::passwordForService("com.tamsel", "uuid"));
  ASSERT_TRUE(KSKeychain::setPassword("abc", "com.tamsel", "uuid"));
  EXPECT_EQ(KSKeychain::passwordForService("com.tamsel", "uuid"), "abc");
  ASSERT_TRUE(KSKeychain::setPassword("def", "com.tamsel", "uuid"));
  EXPECT_EQ(KSKeychain::passwordForService("com.tamsel", "uuid"), "def");
  EXPECT_EQ(KSKeychain::accountsForService("com.tamsel")->count(), 1u);  // replaced, not added
  EXPECT_FALSE(KSKeychain::passwordForService("com.tamsel", "other"));

  ASSERT_TRUE(KSKeychain::setPassword("", "com.tamsel", "uuid"));
  EXPECT_FALSE(KSKeychain::passwordForService("com.tamsel", "uuid"));  // empty reads as none

  EXPECT_TRUE(KSKeychain::deletePasswordForService("com.tamsel", "uuid"));
  base::ErrorPtr error;
  // A second delete finds nothing, and the optional error out-parameter carries the store's own
  // errSecItemNotFound code.
  EXPECT_FALSE(KSKeychain::deletePasswordForService("com.tamsel", "uuid", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), security::errSecItemNotFound);
}

TEST_F(KSKeychainTest, AFailedReplaceKeepsTheOldItem) {
  // A 32-character password is stored first so the rejected save below can be shown to leave it
  // untouched.
  ASSERT_TRUE(KSKeychain::setPassword("0123456789ABCDEF0123456789ABCDEF", "com.tamsel", "uuid"));
  KSKeychainQuery q;
  q.setService("com.tamsel");
  q.setAccount("uuid");
  q.setPassword("new value");
  q.setLabel(std::string("\xff\xfe"));  // the store refuses text that is not UTF-8
  base::ErrorPtr error;
  // The store rejects the bad label with errSecParam, and the earlier password must still read
  // back, so a failed replace leaves the old item as it was.
  EXPECT_FALSE(q.save(&error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), security::errSecParam);
  EXPECT_EQ(KSKeychain::passwordForService("com.tamsel", "uuid"), "0123456789ABCDEF0123456789ABCDEF");
  // The same query object, now with a valid label, replaces both the password and the label.
  q.setLabel("device id");
  ASSERT_TRUE(q.save());
  EXPECT_EQ(KSKeychain::passwordForService("com.tamsel", "uuid"), "new value");
  EXPECT_EQ(KSKeychain::accountsForService("com.tamsel")->objectAtIndex(0)[kKSKeychainLabelKey].str(),
            "device id");
}

TEST_F(KSKeychainTest, MissingArgumentsFailBeforeTheStore) {
  KSKeychainQuery q;
  q.setService("s");
  q.setPassword("p");
  base::ErrorPtr error;
  // With no account set, the save fails inside KSKeychainQuery with the library's own domain and
  // code instead of a store code.
  EXPECT_FALSE(q.save(&error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), kKSKeychainErrorDomain);
  EXPECT_EQ(error->code(), KSKeychainErrorBadArguments);
  EXPECT_EQ(error->localizedDescription(), "KSKeychainErrorBadArguments");
  // The keychain folder still does not exist, which shows the check ran before any store access.
  EXPECT_FALSE(fs::exists(root_ / "keychain"));

  q.setAccount("a");
  // Clearing the password data makes the save fail again, even though service and account are now
  // both set.
  q.setPasswordData(std::nullopt);
  EXPECT_FALSE(q.save());
  // Both deleteItem on this query and fetch on an empty query must return false for the
  // expectation to hold.
  EXPECT_FALSE(q.deleteItem() || KSKeychainQuery().fetch());
}

TEST_F(KSKeychainTest, FetchFailureIsReportedWithOrWithoutAnErrorArgument) {
  KSKeychainQuery q;
  q.setService("s");
  q.setAccount("a");
  // Preloaded bytes show that a failed fetch clears passwordData instead of keeping the stale
  // value.
  q.setPasswordData(base::Data(std::string("stale")));
  EXPECT_FALSE(q.fetch());
  EXPECT_FALSE(q.passwordData());
  base::ErrorPtr error;
  EXPECT_FALSE(q.fetch(&error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(), "errSecItemNotFound");
}

TEST_F(KSKeychainTest, ErrorTexts) {
  // Code 0 produces no error object at all.
  EXPECT_FALSE(KSKeychainQuery::errorWithCode(0));
  struct Case {
    long code;
    const char* text;
  } cases[] = {
      {-4, "errSecUnimplemented"},
      {-50, "errSecParam"},
      {-108, "errSecAllocate"},
      {-1001, "KSKeychainErrorBadArguments"},
      {-25291, "errSecNotAvailable"},
      {-25293, "errSecAuthFailed"},
      {-25299, "errSecDuplicateItem"},
      {-25300, "errSecItemNotFound"},
      {-25308, "errSecInteractionNotAllowed"},
      {-26275, "errSecDecode"},
      {-1, "errSecDefault"},
  };
  // Each code must come back unchanged along with its name: -1001 shows the library's own code
  // shares this table, and -1 expects errSecDefault.
  for (const auto& c : cases) {
    auto e = KSKeychainQuery::errorWithCode(c.code);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), c.code);
    EXPECT_EQ(e->localizedDescription(), c.text);
  }
}

TEST_F(KSKeychainTest, AccessibilityIsSentOnlyWhenSet) {
  // With no accessibility type set, the stored item carries no accessible value.
  ASSERT_TRUE(KSKeychain::setPassword("x", "s", "plain"));
  EXPECT_FALSE(storedAccessibility("s", "plain"));
  KSKeychain::setAccessibilityType("AfterFirstUnlock");
  EXPECT_EQ(KSKeychain::accessibilityType(), "AfterFirstUnlock");
  ASSERT_TRUE(KSKeychain::setPassword("x", "s", "set"));
  EXPECT_EQ(storedAccessibility("s", "set"), "AfterFirstUnlock");
  // A restart of the app forgets it.
  base::resetSharedInstances(base::SharedScope::kApp);
  // The setting lives in an app-scoped shared instance, so the reset returns it to unset and later
  // saves send none.
  EXPECT_FALSE(KSKeychain::accessibilityType());
  ASSERT_TRUE(KSKeychain::setPassword("x", "s", "restarted"));
  EXPECT_FALSE(storedAccessibility("s", "restarted"));
}

TEST_F(KSKeychainTest, PasswordObjectIsAKeyedArchive) {
  KSKeychainQuery q;
  q.setService("s");
  q.setAccount("obj");
  // With no password data, the object reads as nil.
  EXPECT_TRUE(q.passwordObject().isNil());
  auto record = base::Dictionary::create({{"token", "t"}, {"n", 3}});
  // The dictionary is archived into the password data, and a separate query must decode it into an
  // equal value.
  q.setPasswordObject(base::Value(record));
  ASSERT_TRUE(q.save());

  KSKeychainQuery read;
  read.setService("s");
  read.setAccount("obj");
  ASSERT_TRUE(read.fetch());
  EXPECT_TRUE(read.passwordObject().isEqual(base::Value(record)));
  // Bytes that are not a keyed archive decode to nil rather than raising an error.
  read.setPassword("not an archive");
  EXPECT_TRUE(read.passwordObject().isNil());
}

TEST_F(KSKeychainTest, FetchAllListsAttributes) {
  ASSERT_TRUE(KSKeychain::setPassword("1", "svc", "a"));
  ASSERT_TRUE(KSKeychain::setPassword("2", "svc", "b"));
  ASSERT_TRUE(KSKeychain::setPassword("3", "other", "c"));
  auto accounts = KSKeychain::accountsForService("svc");
  ASSERT_TRUE(accounts);
  // Only the two svc items match, and they come back in the order they were saved, a then b.
  ASSERT_EQ(accounts->count(), 2u);
  EXPECT_EQ(accounts->objectAtIndex(0)[kKSKeychainAccountKey].str(), "a");
  EXPECT_EQ(accounts->objectAtIndex(1)[kKSKeychainServiceKey].str(), "svc");
  // Each entry is an attribute dictionary, and it includes a creation date.
  EXPECT_TRUE(accounts->objectAtIndex(1)[kKSKeychainCreatedAtKey].isDate());
  EXPECT_EQ(KSKeychain::allAccounts()->count(), 3u);
  // A service with no items returns nothing rather than an empty list.
  EXPECT_FALSE(KSKeychain::accountsForService("none"));
}

TEST_F(KSKeychainTest, SynchronizationModes) {
  KSKeychainQuery q;
  q.setService("s");
  q.setAccount("sync");
  q.setPassword("yes");
  // Saved as synchronizable, the item is hidden from a query in No mode.
  q.setSynchronizationMode(KSKeychainQuerySynchronizationModeYes);
  ASSERT_TRUE(q.save());
  q.setSynchronizationMode(KSKeychainQuerySynchronizationModeNo);
  EXPECT_FALSE(q.fetch());  // only local items
  // Any matches both kinds, so the fetch finds the item and fills in password.
  q.setSynchronizationMode(KSKeychainQuerySynchronizationModeAny);
  ASSERT_TRUE(q.fetch());
  EXPECT_EQ(q.password(), "yes");
}

}  // namespace
