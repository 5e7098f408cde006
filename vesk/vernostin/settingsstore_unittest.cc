#include "vesk/vernostin/settingsstore.h"

#include "gtest/gtest.h"
#include "vesk/base/regkey.h"
#include "vesk/vernostin/scratchhome_testutil.h"

namespace ostin {
namespace {

using testing_util::ScratchHome;
using vesk_base::RegKey;

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(home_.ok()); }
  ScratchHome home_;
  SettingsStore store_;
};

TEST_F(SettingsStoreTest, StringsRoundTripAsUtf16InTheUserHive) {
  // The split literal ends the hex escape before the "e".
  const char* kTexts[] = {"LS_INFO", "",
                          ("Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 \xE6\x97\xA5\xF0\x9F\x98\x80")};
  for (const char* text : kTexts) {
    ASSERT_TRUE(store_.SetString("loglevel", text));
    std::string read = "old";
    ASSERT_TRUE(store_.GetString("loglevel", &read));
    EXPECT_EQ(text, read);
  }
  // Stored where operators and the installer look: UTF-16 under the
  // product's key in the current user's hive.
  std::u16string raw;
  ASSERT_TRUE(vesk_base::HResultSucceeded(RegKey::GetValueStatic(
      u"HKCU\\Software\\Orvane\\Orvane Vesk Plugin", u"loglevel", &raw)));
  EXPECT_EQ(u"Gr\u00FC\u00DFe \u2013 \u65E5\U0001F600", raw);
}

TEST_F(SettingsStoreTest, IntsRoundTripAsDwords) {
  for (int value : {0, 60000, -1, 2147483647}) {
    ASSERT_TRUE(store_.SetInt("watchdog_timeout", value));
    int read = 12345;
    ASSERT_TRUE(store_.GetInt("watchdog_timeout", &read));
    EXPECT_EQ(value, read);
  }
  uint32_t raw = 0;
  ASSERT_TRUE(vesk_base::HResultSucceeded(RegKey::GetValueStatic(
      kSettingsRegistryPath, u"watchdog_timeout", &raw)));
  EXPECT_EQ(0x7FFFFFFFu, raw);
}

TEST_F(SettingsStoreTest, FailedReadsLeaveTheOutputAlone) {
  std::string text = "untouched";
  int number = 77;
  // Absent key, then absent value, then the wrong type each way.
  EXPECT_FALSE(store_.GetString("logfile", &text));
  EXPECT_FALSE(store_.GetInt("async_logging", &number));
  ASSERT_TRUE(store_.SetInt("screencast_fps", 5));
  ASSERT_TRUE(store_.SetString("video-capture", "cam"));
  EXPECT_FALSE(store_.GetString("logfile", &text));
  EXPECT_FALSE(store_.GetString("screencast_fps", &text));
  EXPECT_FALSE(store_.GetInt("video-capture", &number));
  // One character and its NUL take a DWORD's four bytes; the type still
  // tells them apart.
  ASSERT_TRUE(store_.SetString("four", "a"));
  EXPECT_FALSE(store_.GetInt("four", &number));
  EXPECT_EQ("untouched", text);
  EXPECT_EQ(77, number);
}

TEST_F(SettingsStoreTest, DeleteIsTrueForAbsentValuesOfAnExistingKey) {
  EXPECT_FALSE(store_.Delete("typing"));  // the key itself does not exist
  ASSERT_TRUE(store_.SetString("typing", "{}"));
  EXPECT_TRUE(store_.Delete("typing"));
  std::string text = "x";
  EXPECT_FALSE(store_.GetString("typing", &text));
  EXPECT_TRUE(store_.Delete("typing"));
}

}  // namespace
}  // namespace ostin
