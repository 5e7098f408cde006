#include "vpk/core/vp8_dispatch.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/sysinfo.h"
#include "vpk/core/vp8_common.h"
#include "vpk/dsp/vp8_dispatch_setup.h"
#include "vpk/dsp/vp8_simd.h"
#include "vpk/dsp/vp8_variance.h"

namespace {

// A processor with all seven features (AVX2 with the system's XSAVE).
bool AllFeatures(uint32_t leaf, platform::CpuIdRegisters* regs) {
  *regs = {};
  if (leaf == 0) {
    regs->eax = 7;
  } else if (leaf == 1) {
    regs->edx = (1u << 23) | (1u << 25) | (1u << 26);
    regs->ecx = (1u << 0) | (1u << 9) | (1u << 19) | (1u << 27) | (1u << 28);
  } else if (leaf == 7) {
    regs->ebx = 1u << 5;
  }
  return true;
}

// The six features up to SSE4.1, with AVX2 listed where leaf 7 is beyond
// the highest function: it must not count.
bool SixFeatures(uint32_t leaf, platform::CpuIdRegisters* regs) {
  AllFeatures(leaf, regs);
  if (leaf == 0) regs->eax = 1;
  return true;
}

// AVX2 counts where the system saves the 256-bit registers: on this
// machine, what the register of the saved state says.
int SystemAvx2() {
  uint64_t saved = 0;
  return platform::ReadSavedStateMask(&saved) && (saved & 6u) == 6u ? VP8_CPU_AVX2 : 0;
}

bool NoFunctions(uint32_t, platform::CpuIdRegisters* regs) {
  *regs = {};
  return true;
}

// Each case runs in a fresh process so the table is still empty: the
// environment is set, an instance's machine set-up runs, and the child
// exits 0 when the flags and the table are as expected.
class Vp8DispatchTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void ExpectCaps(const char* caps, const char* mask, bool (*cpuid)(uint32_t, platform::CpuIdRegisters*),
                int expected) {
  EXPECT_EXIT(
      {
        unsetenv("VPK_SIMD_CAPS");
        unsetenv("VPK_SIMD_CAPS_MASK");
        if (caps != nullptr) setenv("VPK_SIMD_CAPS", caps, 1);
        if (mask != nullptr) setenv("VPK_SIMD_CAPS_MASK", mask, 1);
        vp8_set_cpuid_for_testing(cpuid);
        vp8_common cm{};
        vp8_machine_setup(&cm);
        bool ok = cm.cpu_caps == expected && vp8_dispatch_installed_caps() == expected &&
                  vp8_dispatch_setup_count() == 1 &&
                  (vp8_sad_16x16 == vp8_sad_16x16_plain) ==
                      ((expected & (VP8_CPU_MMX | VP8_CPU_SSE2 | VP8_CPU_SSE3)) == 0);
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "")
      << "caps " << (caps ? caps : "(unset)") << " mask " << (mask ? mask : "(unset)");
}

TEST_F(Vp8DispatchTest, EnvironmentOverridesAndMasks) {
  const int all = 63 | SystemAvx2();
  struct Case {
    const char* caps;
    const char* mask;
    int expected;
  } cases[] = {
      {nullptr, nullptr, all},
      {"0", "0x7f", 0},        // plain, mask ignored
      {"", "0x5", 5},          // empty is unset: the mask applies
      {nullptr, "0x5", 5},     // MMX and SSE2 only
      {nullptr, "junk", 0},    // unparsable reads as 0
      {"junk", "0x7f", 0},
      {nullptr, "0x3f", 63},   // all but AVX2
      {"0x14", nullptr, 0x14}, // SSE2 and SSSE3 only
      {"010", nullptr, 8},     // octal
  };
  for (const Case& c : cases) {
    ExpectCaps(c.caps, c.mask, AllFeatures, c.expected);
  }
}

TEST_F(Vp8DispatchTest, OverrideCannotAddFeaturesTheProcessorLacks) {
  ExpectCaps("0x7f", nullptr, NoFunctions, 0);
  ExpectCaps("-1", nullptr, AllFeatures, 63 | SystemAvx2());
  ExpectCaps(nullptr, nullptr, NoFunctions, 0);
  ExpectCaps(nullptr, nullptr, SixFeatures, 63);
}

TEST_F(Vp8DispatchTest, TwoThreadsFillTheTableOnce) {
  EXPECT_EXIT(
      {
        vp8_common a{};
        vp8_common b{};
        std::thread ta([&] { vp8_machine_setup(&a); });
        std::thread tb([&] { vp8_machine_setup(&b); });
        ta.join();
        tb.join();
        bool ok = vp8_dispatch_setup_count() == 1 && vp8_copy_16x16 != nullptr;
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(Vp8DispatchTest, LaterInstancesSeeNewFlagsTableKeepsTheFirst) {
  EXPECT_EXIT(
      {
        vp8_set_cpuid_for_testing(AllFeatures);
        setenv("VPK_SIMD_CAPS_MASK", "0x1", 1);
        vp8_common first{};
        vp8_machine_setup(&first);
        setenv("VPK_SIMD_CAPS_MASK", "0x4", 1);
        vp8_common later{};
        vp8_machine_setup(&later);
        bool ok = first.cpu_caps == 1 && later.cpu_caps == 4 &&
                  vp8_dispatch_installed_caps() == 1 && vp8_dispatch_setup_count() == 1;
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The 4x4 variances take their MMX code under SSE2 as well; the other
// variances keep their plain code without MMX.
TEST_F(Vp8DispatchTest, SseTwoAloneSelectsTheMmxFourByFourVariances) {
  EXPECT_EXIT(
      {
        unsetenv("VPK_SIMD_CAPS");
        setenv("VPK_SIMD_CAPS_MASK", "0x4", 1);
        vp8_set_cpuid_for_testing(AllFeatures);
        vp8_common cm{};
        vp8_machine_setup(&cm);
        bool ok = vp8_variance_4x4 == vp8_variance_4x4_mmx &&
                  vp8_subpixel_variance_4x4 == vp8_subpixel_variance_4x4_mmx &&
                  vp8_variance_8x8 == vp8_variance_8x8_sse2 &&
                  vp8_halfpixel_variance_h_16x16 == vp8_halfpixel_variance_h_16x16_sse2 &&
                  std::strcmp(vp8_dispatch_slot_variant(VP8_SLOT_vp8_variance_4x4), "sse2") == 0;
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

int NoProcessors() { return 0; }
int SixProcessors() { return 6; }

TEST(Vp8MachineSetupTest, ProcessorCountAtLeastOne) {
  vp8_common cm{};
  vp8_set_processor_count_for_testing(NoProcessors);
  vp8_machine_setup(&cm);
  EXPECT_EQ(cm.processor_core_count, 1);
  vp8_set_processor_count_for_testing(SixProcessors);
  vp8_machine_setup(&cm);
  EXPECT_EQ(cm.processor_core_count, 6);
  vp8_set_processor_count_for_testing(nullptr);
  vp8_machine_setup(&cm);
  EXPECT_GE(cm.processor_core_count, 1);
}

TEST(Vp8MachineSetupTest, EverySlotIsNamedAndHoldsAKnownVariant) {
  vp8_dispatch_setup_once();
  EXPECT_EQ(VP8_DISPATCH_SLOT_COUNT, 94);
  for (int s = 0; s < VP8_DISPATCH_SLOT_COUNT; ++s) {
    EXPECT_EQ(strncmp(vp8_dispatch_slot_name(s), "vp8_", 4), 0) << s;
    std::string variant = vp8_dispatch_slot_variant(s);
    EXPECT_TRUE(variant == "plain" || variant == "mmx" || variant == "sse2" ||
                variant == "sse3" || variant == "ssse3" || variant == "sse41" ||
                variant == "avx2")
        << vp8_dispatch_slot_name(s) << " " << variant;
  }
  EXPECT_STREQ(vp8_dispatch_slot_name(VP8_SLOT_vp8_sad_16x8_x4d), "vp8_sad_16x8_x4d");
}

}  // namespace
