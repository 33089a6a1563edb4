#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>

#include "Platform/Keychain/SecretServiceKeychain.hpp"
#include "Platform/Keychain/Testing/SilentSecretService.hpp"
#include "Platform/Testing/FileSearch.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace {

class SecretServiceKeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs the session bus and keyring";
    account = "test_account_" + std::to_string(::getpid());
  }
  void TearDown() override {
    if (!account.empty()) keychain.remove(service, account);
  }

  // Items of our schema for (service, account), counted by libsecret itself.
  int itemCount() const {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    GError* error = nullptr;
    GList* items = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    EXPECT_EQ(error, nullptr);
    if (error) g_error_free(error);
    const int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
  }

  platform::SecretServiceKeychain keychain;
  std::string service = "se.vyk.DriftdialTests";
  std::string account;
};

TEST_F(SecretServiceKeychainTest, storesReplacesReadsBackAndDeletes) {
  EXPECT_EQ(keychain.read(service, account), std::nullopt);

  ASSERT_TRUE(keychain.write(service, account, "first-secret"));
  EXPECT_EQ(keychain.read(service, account), "first-secret");

  ASSERT_TRUE(keychain.write(service, account, "second-secret"));
  EXPECT_EQ(keychain.read(service, account), "second-secret");
  EXPECT_EQ(itemCount(), 1) << "a replace must not leave the old item beside the new one";

  EXPECT_TRUE(keychain.remove(service, account));
  EXPECT_EQ(keychain.read(service, account), std::nullopt);
  EXPECT_EQ(itemCount(), 0);
  EXPECT_TRUE(keychain.remove(service, account)) << "removing a missing item is no error";
}

TEST_F(SecretServiceKeychainTest, keepsItemsApartByServiceAndAccountAndKeepsBytesExact) {
  const std::string bytes("\xff\xfe\x00binary", 9);
  ASSERT_TRUE(keychain.write(service, account, bytes));
  ASSERT_TRUE(keychain.write(service, account + "_other", "other"));
  ASSERT_TRUE(keychain.write(service + ".other", account, "other service"));

  EXPECT_EQ(keychain.read(service, account), bytes);
  EXPECT_EQ(keychain.read(service, account + "_other"), "other");
  EXPECT_EQ(keychain.read(service + ".other", account), "other service");

  keychain.remove(service, account + "_other");
  keychain.remove(service + ".other", account);
  EXPECT_EQ(keychain.read(service, account), bytes);

  ASSERT_TRUE(keychain.write(service, account, ""));
  EXPECT_EQ(keychain.read(service, account), "") << "an empty secret is still an item";
}

TEST_F(SecretServiceKeychainTest, secretNeverLandsInAPlainFile) {
  const char* work = std::getenv("DRIFTDIAL_TEST_WORK");
  if (!work) GTEST_SKIP() << "needs the test sandbox's work folder";
  const std::string secret = "plain-file-probe-" + std::to_string(::getpid()) + "-c0ffee";
  ASSERT_TRUE(keychain.write(service, account, secret));
  ASSERT_EQ(keychain.read(service, account), secret);

  EXPECT_THAT(platform::testing::filesContaining(work, secret), ::testing::IsEmpty());
}

TEST_F(SecretServiceKeychainTest, silentServiceCostsEachCallItsTimeOutAndNothingMore) {
  platform::testing::ensureApplication();
  platform::testing::SilentSecretService silent;
  ASSERT_TRUE(silent.isRegistered());
  ::setenv("SECRET_SERVICE_BUS_NAME", silent.busName().toUtf8().constData(), 1);
  platform::SecretServiceKeychain impatient(std::chrono::seconds(2));

  struct Outcomes {
    std::optional<std::string> read;
    bool written = true;
    bool removed = true;
  };
  // The calls block their own thread only; this one serves the silent service.
  auto calls = std::async(std::launch::async, [&] {
    Outcomes outcomes;
    outcomes.read = impatient.read(service, account);
    outcomes.written = impatient.write(service, account, "never-stored");
    outcomes.removed = impatient.remove(service, account);
    return outcomes;
  });
  ASSERT_TRUE(platform::testing::waitUntil(
      [&] { return calls.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::chrono::seconds(60)));
  const Outcomes outcomes = calls.get();
  ::unsetenv("SECRET_SERVICE_BUS_NAME");
  if (silent.callsReceived() == 0) GTEST_SKIP() << "libsecret was bound to the real service earlier in this process";
  EXPECT_EQ(outcomes.read, std::nullopt);
  EXPECT_FALSE(outcomes.written);
  EXPECT_FALSE(outcomes.removed);
}

}  // namespace
