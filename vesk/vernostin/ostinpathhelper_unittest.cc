/*
 * Checks the lookup of the install folder against registry values written into a scratch home.
 * Each table row pairs a user and a machine value with the two paths they should give, and a
 * second test reads one hive at a time. SetInstallDir has to write the values before the lookup
 * runs.
 */
#include "vesk/vernostin/ostinpathhelper.h"

#include "gtest/gtest.h"
#include "vesk/base/regkey.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/stringencode.h"
#include "vesk/vernostin/scratchhome_testutil.h"

namespace ostin {
namespace {

using testing_util::ScratchHome;

// A null |value| leaves the registry value unset while "" writes an empty one, so both kinds of
// absence can be tried. A failed ASSERT_TRUE returns from this helper only, not from the test that
// called it.
void SetInstallDir(const char16_t* hive_path, const char* value) {
  if (!value) return;
  ASSERT_TRUE(vesk_base::HResultSucceeded(vesk_base::RegKey::SetValueStatic(
      hive_path, u"install_dir", vesk_base::ToUtf16(value).c_str())));
}

TEST(OstinPathHelperTest, InstallFolderFromTheUserHiveBeforeTheMachines) {
  const struct {
    const char* user;     // null: not set
    const char* machine;
    const char* install;  // null: none found
    const char* data;
  } kCases[] = {
      {"/opt/prog", nullptr, "/opt/prog/", "/opt/prog/data/"},
      {"/opt/prog/", "/opt/machine", "/opt/prog/", "/opt/prog/data/"},
      {"", "/opt/machine", "/opt/machine/", "/opt/machine/data/"},
      {nullptr, "/opt/machine/", "/opt/machine/", "/opt/machine/data/"},
      {"", "", nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto& c : kCases) {
    // A new home for each row, so that null means unset and not a value left by the row before.
    ScratchHome home;
    ASSERT_TRUE(home.ok());
    SetInstallDir(u"HKCU\\Software\\Orvane\\Orvane Vesk Plugin", c.user);
    SetInstallDir(u"HKLM\\Software\\Orvane\\Orvane Vesk Plugin", c.machine);
    // A marker that no lookup yields, to show that a failed call leaves its output alone.
    std::string install = "kept";
    std::string data = "kept";
    vesk_base::testing_util::LogCapture log(vesk_base::LS_WARNING);
    EXPECT_EQ(c.install != nullptr, OstinPathHelper::GetInstallPath(&install));
    EXPECT_EQ(c.data != nullptr, OstinPathHelper::GetDataPath(&data));
    EXPECT_EQ(c.install ? c.install : "kept", install);
    EXPECT_EQ(c.data ? c.data : "kept", data);
    // With no folder in either hive the two calls together log the text three times; with one they
    // do not log it.
    EXPECT_EQ(c.install ? 0u : 3u, log.Count("Failed to get ostin install path"))
        << log.text();
  }
}

TEST(OstinPathHelperTest, ReadProductRegistryStringIsEmptyWhenMissing) {
  ScratchHome home;
  ASSERT_TRUE(home.ok());
  EXPECT_EQ("", ReadProductRegistryString(vesk_base::HKEY_CURRENT_USER,
                                          "install_dir"));
  // The bytes C3 A9 are one accented letter in UTF-8. SetInstallDir stores them as UTF-16, and the
  // read must give the same bytes back.
  SetInstallDir(u"HKCU\\Software\\Orvane\\Orvane Vesk Plugin",
                "/home/u/\xC3\xA9t\xC3\xA9");
  EXPECT_EQ("/home/u/\xC3\xA9t\xC3\xA9",
            ReadProductRegistryString(vesk_base::HKEY_CURRENT_USER,
                                      "install_dir"));
  EXPECT_EQ("", ReadProductRegistryString(vesk_base::HKEY_LOCAL_MACHINE,
                                          "install_dir"));
}

}  // namespace
}  // namespace ostin
