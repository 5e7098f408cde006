/*
 * Writes the updater's mark twice and reads it back as raw bytes, so that the type, the length and
 * both bytes are checked and not merely the text.
 */
#include "vesk/vernostin/updatermark.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "vesk/base/regkey.h"
#include "vesk/vernostin/scratchhome_testutil.h"

namespace ostin {
namespace {

TEST(UpdaterMarkTest, WritesOneUtf16CharacterWithoutTerminator) {
  testing_util::ScratchHome home;
  ASSERT_TRUE(home.ok());
  // Twice: the second write finds the key and replaces the value.
  ASSERT_TRUE(WriteUpdaterDidRunMark());
  ASSERT_TRUE(WriteUpdaterDidRunMark());

  std::u16string key_name = kUpdaterClientStateKey;
  key_name += u"\\";
  key_name += kUpdaterAppId;
  vesk_base::RegKey key;
  ASSERT_EQ(vesk_base::S_OK,
            key.Open(vesk_base::HKEY_CURRENT_USER, key_name.c_str()));
  std::unique_ptr<uint8_t[]> value;
  uint32_t count = 0;
  uint32_t type = 0;
  ASSERT_EQ(vesk_base::S_OK,
            key.GetValue(kUpdaterDidRunValue, &value, &count, &type));
  EXPECT_EQ(vesk_base::REG_SZ, type);
  // One UTF-16 character is two bytes, low byte first: '1', then 0. A terminator would make the
  // count 4.
  ASSERT_EQ(2u, count);
  EXPECT_EQ('1', value[0]);
  EXPECT_EQ(0, value[1]);
}

}  // namespace
}  // namespace ostin
