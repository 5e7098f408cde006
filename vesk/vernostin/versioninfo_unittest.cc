/*
 * Checks the version reader against the record of the running test program, which serves as both
 * module and executable. Failures are forced through a process-wide switch in the platform layer,
 * and the log is captured to see which step reported them. The expected names and version must
 * match the record built into this program.
 */
#include "vesk/vernostin/versioninfo.h"

#include <filesystem>

#include "gtest/gtest.h"
#include "platform/desktop/msgwin.h"
#include "vesk/base/socketadapters_testutil.h"

namespace ostin {
namespace {

using vesk_base::testing_util::LogCapture;

// Finds the module by the address of this very function. The reference count is left unchanged, so
// the handle needs no release.
platform::HMODULE ThisModule() {
  platform::HMODULE module = nullptr;
  platform::GetModuleHandleEx(
      platform::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
          platform::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<const void*>(&ThisModule), &module);
  return module;
}

class VersionInfoTest : public ::testing::Test {
 protected:
  // The forced failure outlasts a test, so it is reset here, even after a failed assertion;
  // otherwise later tests would fail too.
  void TearDown() override {
    platform::SetVersionRecordFailureForTesting(
        platform::VersionRecordCall::kNone);
  }
};

TEST_F(VersionInfoTest, InitReadsTheRecordOfModuleAndExecutable) {
  ASSERT_NE(nullptr, ThisModule());
  VersionInfo info;
  ASSERT_TRUE(info.Init(ThisModule()));
  // The test program is both module and executable here.
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(exe.substr(exe.rfind('/') + 1), info.ModuleFileName());
  EXPECT_EQ("Orvane", info.CompanyName());
  EXPECT_EQ("", info.AdditionalName());
  EXPECT_EQ("Orvane Vesk Plugin", info.ProductName());
  EXPECT_EQ("Orvane Vesk Plugin", info.ExecutableProductName());
  EXPECT_EQ("3.3.3.8675", info.ProductVersion());
  EXPECT_EQ("oveskplugin", info.ProductTag());
  EXPECT_EQ("oveskplugin", info.ShortProductName());
}

TEST_F(VersionInfoTest, NormalizeVersion) {
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"3, 3, 3, 8675", "3.3.3.8675"},
      {"3.3.3.8675", "3.3.3.8675"},
      {" 1 ,2,  3 ", "1.2.3"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.out, VersionInfo::NormalizeVersion(c.in)) << c.in;
  }
}

TEST_F(VersionInfoTest, EachFailingQueryIsLoggedAndFailsInit) {
  using platform::VersionRecordCall;
  const struct {
    VersionRecordCall call;
    const char* text;
  } kCases[] = {
      {VersionRecordCall::kModuleFileName, "Couldn't get filename for module"},
      {VersionRecordCall::kFileVersionInfoSize, "Couldn't get version info size"},
      {VersionRecordCall::kFileVersionInfo, "Couldn't get version info"},
      {VersionRecordCall::kQueryValue, "Couldn't query version info value"},
  };
  for (const auto& c : kCases) {
    platform::SetVersionRecordFailureForTesting(c.call);
    LogCapture log(vesk_base::LS_ERROR);
    VersionInfo info;
    EXPECT_FALSE(info.Init(ThisModule())) << c.text;
    EXPECT_TRUE(log.Contains(c.text)) << c.text << "\n" << log.text();
    // The messages share the word "Couldn't", so a count of one shows that Init stopped at the
    // first failing query.
    EXPECT_EQ(1u, log.Count("Couldn't")) << log.text();
  }
}

TEST_F(VersionInfoTest, QueryOfAMissingValueFails) {
  std::string value = "kept";
  LogCapture log(vesk_base::LS_ERROR);
  EXPECT_FALSE(VersionInfo::QueryValue(nullptr, "NoSuchValue", &value));
  // A failed query leaves the caller's string as it was.
  EXPECT_EQ("kept", value);
  EXPECT_TRUE(log.Contains("Couldn't query version info value"));
  // The lower-case name finds "ProductName", so the lookup ignores case.
  EXPECT_TRUE(VersionInfo::QueryValue(nullptr, "productname", &value));
  EXPECT_EQ("Orvane Vesk Plugin", value);
}

}  // namespace
}  // namespace ostin
