/*
 * Checks the process-wide feature word against the environment variables that clear its bits. The
 * fixture saves and removes those variables before a test and puts them back afterwards. A changed
 * variable has no effect until InitCpuFlags runs again, so the tests and TearDown call it after a
 * change.
 */
#include "pixan/cpuid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace pixan {
namespace {

class CpuIdTest : public ::testing::Test {
 protected:
  // The suite also runs with some of these set: keep them as found.
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = getenv(name);
      // The value is copied because the pointer from getenv may not survive the unsetenv; nullopt
      // keeps an absent variable apart from an empty one.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
    // The word still reflects the test's own settings here, and later tests in the process would
    // read it.
    InitCpuFlags();
  }
  std::vector<std::optional<std::string>> saved_;
  static constexpr const char* kNames[] = {
      "PIXAN_DISABLE_X86",   "PIXAN_DISABLE_SSE2",  "PIXAN_DISABLE_SSSE3",
      "PIXAN_DISABLE_SSE41", "PIXAN_DISABLE_SSE42", "PIXAN_DISABLE_AVX",
      "PIXAN_DISABLE_AVX2",  "PIXAN_DISABLE_AVX512VBMI", "PIXAN_DISABLE_ASM"};
};

TEST_F(CpuIdTest, DetectsOnFirstUseAndNeverReportsZero) {
  EXPECT_TRUE(TestCpuFlag(kCpuFlagInit));
  int flags = InitCpuFlags();
  EXPECT_NE(0, flags & kCpuFlagInit);
#if defined(__x86_64__)
  // Every 64-bit x86 processor has SSE2.
  EXPECT_NE(0, flags & kCpuFlagX86);
  EXPECT_NE(0, flags & kCpuFlagSSE2);
  EXPECT_TRUE(TestCpuFlag(kCpuFlagSSE2));
#endif
}

TEST_F(CpuIdTest, EnvironmentClearsFlags) {
  const struct {
    const char* name;
    int flag;
  } kCases[] = {
      {"PIXAN_DISABLE_X86", kCpuFlagX86},     {"PIXAN_DISABLE_SSE2", kCpuFlagSSE2},
      {"PIXAN_DISABLE_SSSE3", kCpuFlagSSSE3}, {"PIXAN_DISABLE_SSE41", kCpuFlagSSE41},
      {"PIXAN_DISABLE_SSE42", kCpuFlagSSE42}, {"PIXAN_DISABLE_AVX", kCpuFlagAVX},
      {"PIXAN_DISABLE_AVX2", kCpuFlagAVX2}, {"PIXAN_DISABLE_AVX512VBMI", kCpuFlagAVX512VBMI},
  };
  const int detected = InitCpuFlags();
  for (const auto& c : kCases) {
    // Present with any value, even "0" or empty, counts.
    setenv(c.name, "0", 1);
    int flags = InitCpuFlags();
    EXPECT_EQ(0, flags & c.flag) << c.name;
    // Only the one bit may go: disabling SSE2, for instance, must leave SSSE3 and AVX as detected.
    EXPECT_EQ(detected & ~c.flag, flags) << c.name;
    EXPECT_FALSE(TestCpuFlag(c.flag)) << c.name;
    unsetenv(c.name);
  }
  setenv("PIXAN_DISABLE_ASM", "", 1);
  EXPECT_EQ(kCpuFlagInit, InitCpuFlags());
  EXPECT_TRUE(TestCpuFlag(kCpuFlagInit));
  // TestCpuFlag accepts any bit of its mask, so false proves that both are clear.
  EXPECT_FALSE(TestCpuFlag(kCpuFlagX86 | kCpuFlagSSE2));
}

}  // namespace
}  // namespace pixan
