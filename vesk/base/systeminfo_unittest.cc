/*
 * Runs SystemInfo against small file trees built in a temporary directory, then against the real
 * machine. The fixture only names the source paths, so a source is missing until a test writes it.
 * Order matters: topology is read in the constructor and must be written before the object is
 * made, while the processor speed is read on the first call and then kept. Display adapters are
 * read again on each call, so one object can follow changes to that tree.
 */
#include "vesk/base/systeminfo.h"
#include "vesk/base/socketadapters_testutil.h"

#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"

namespace vesk_base {
namespace {

using testing_util::LogCapture;

namespace fs = std::filesystem;

// Counts occurrences that do not overlap. |what| must not be empty: the search position would
// never advance and the loop would not end.
size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + what.size())) {
    ++count;
  }
  return count;
}

class SystemInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time out of each other's trees.
    root_ = fs::path(testing::TempDir()) /
            ("vesk_systeminfo_" + std::to_string(getpid()) + "_" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died before TearDown may have left a tree under the same name.
    fs::remove_all(root_);
    fs::create_directories(root_);
    sources_.cpu_root = (root_ / "cpu").string();
    sources_.cpuinfo_path = (root_ / "cpuinfo").string();
    sources_.drm_root = (root_ / "drm").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const std::string& relative, const std::string& text) {
    fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // caller goes on; an existing file is replaced.
    std::ofstream(path) << text;
  }

  fs::path root_;
  SystemInfoSources sources_;
};

TEST(SystemInfoHelpersTest, DecodeCpuSignature) {
  struct Case {
    uint32_t signature;
    // First row traced: base family 6, base model 0xE, extended model 9, so the model is 0x9E =
    // 158 and the stepping 0xA = 10. In the second, family 0xF + 0x0A = 25 and model 0x21 = 33.
    int family, model, stepping;
  } const cases[] = {
      {0x000906EA, 6, 158, 10},  // family 6 takes the extended model
      {0x00A20F10, 25, 33, 0},   // family 15 adds the extended family
      {0x00000F29, 15, 2, 9},
      {0x00000633, 6, 3, 3},
      {0x00010543, 5, 4, 3},     // other families ignore the extension
  };
  for (const Case& c : cases) {
    // Decoding never yields -1, so an output left unset fails the checks.
    int family = -1, model = -1, stepping = -1;
    DecodeCpuSignature(c.signature, &family, &model, &stepping);
    EXPECT_EQ(c.family, family) << std::hex << c.signature;
    EXPECT_EQ(c.model, model) << std::hex << c.signature;
    EXPECT_EQ(c.stepping, stepping) << std::hex << c.signature;
  }
}

TEST(SystemInfoHelpersTest, FormatDriverVersion) {
  // Each 16-bit half is printed in decimal: 0x0008, 0x0011, 0x000C and 0x1234 give 8, 17, 12 and
  // 4660.
  EXPECT_EQ("8.17.12.4660", FormatDriverVersion(0x00080011, 0x000C1234));
  EXPECT_EQ("65535.0.0.65535", FormatDriverVersion(0xFFFF0000, 0x0000FFFF));
}

TEST_F(SystemInfoTest, CoresAndCacheFromTheTopology) {
  for (int n = 0; n < 8; ++n) {
    const std::string cpu = "cpu/cpu" + std::to_string(n) + "/";
    Write(cpu + "topology/physical_package_id", "0\n");
    // Two logical processors share each core id, so eight entries make 4 cores.
    Write(cpu + "topology/core_id", std::to_string(n / 2) + "\n");
    Write(cpu + "cache/index0/size", "32K\n");
    Write(cpu + "cache/index3/size", "4096K\n");
  }
  SystemInfo info(sources_);
  EXPECT_EQ(4, info.GetMaxPhysicalCpus());
  // The largest cache wins: 4096 * 1024 bytes, not the 32K of index0.
  EXPECT_EQ(4194304, info.GetCacheSize());
}

TEST_F(SystemInfoTest, WithoutTopologyFallsBack) {
  SystemInfo info(sources_);  // empty tree
  EXPECT_EQ(info.GetMaxCpus(), info.GetMaxPhysicalCpus());
  // The processor's own level-2 figure, where it gives one.
  EXPECT_GE(info.GetCacheSize(), 0);
  // The fallback figure is a count of KB times 1024; 0, when there is none, passes too.
  EXPECT_EQ(0, info.GetCacheSize() % 1024);
}

TEST_F(SystemInfoTest, CpuSpeed) {
  Write("cpuinfo", "processor\t: 0\ncpu MHz\t\t: 3400.120\n");
  SystemInfo info(sources_);
  EXPECT_EQ(3400, info.GetMaxCpuSpeed());
  // Read once: later changes to the file are not seen.
  Write("cpuinfo", "processor\t: 0\ncpu MHz\t\t: 1200.000\n");
  EXPECT_EQ(3400, info.GetMaxCpuSpeed());
}

TEST_F(SystemInfoTest, CpuSpeedUnavailableIsReportedOnce) {
  struct Case {
    const char* cpuinfo;  // null: no file at all
    const char* warning;
  } const cases[] = {
      {nullptr, "Failed to open registry key HKLM\\"},
      {"processor\t: 0\n", "Failed to query registry value HKLM\\"},
  };
  for (const Case& c : cases) {
    // Clears the file of the previous round; removing one that does not exist is no error.
    fs::remove(root_ / "cpuinfo");
    if (c.cpuinfo) Write("cpuinfo", c.cpuinfo);
    LogCapture log(LS_WARNING);
    // A new object for each case, because a failed read is kept as -1.
    SystemInfo info(sources_);
    EXPECT_EQ(-1, info.GetMaxCpuSpeed());
    // The second call finds -1 rather than 0, so it neither reads nor logs again; the counts below
    // depend on that.
    EXPECT_EQ(-1, info.GetMaxCpuSpeed());
    EXPECT_EQ(1u, Count(log.text(), c.warning)) << log.text();
    EXPECT_EQ(1u, Count(log.text(), sources_.cpuinfo_path)) << log.text();
  }
}

TEST_F(SystemInfoTest, GpuInfo) {
  SystemInfo info(sources_);
  EXPECT_FALSE(info.GetGpuInfo(nullptr));
  // No display tree, or one without a card: a machine without an adapter,
  // described without an error.
  for (bool tree : {false, true}) {
    // Creates the drm directory with a plain file in it but no card entry.
    if (tree) Write("drm/version", "drm 1.1.0\n");
    LogCapture log(LS_WARNING);
    GpuInfo gpu;
    ASSERT_TRUE(info.GetGpuInfo(&gpu));
    EXPECT_EQ("not available", gpu.device_name);
    EXPECT_EQ("not available", gpu.description);
    EXPECT_EQ("not available", gpu.driver);
    EXPECT_EQ("not available", gpu.driver_version);
    EXPECT_EQ(0, gpu.vendor_id);
    EXPECT_EQ("", log.text());
  }
  // A card that cannot be read is a failure.
  Write("drm/card0/device/vendor", "0x8086\n");
  {
    LogCapture log(LS_WARNING);
    GpuInfo gpu;
    // The card has a vendor file but no device id or driver yet.
    EXPECT_FALSE(info.GetGpuInfo(&gpu));
    EXPECT_NE(std::string::npos,
              log.text().find("Failed to access Direct3D9 information."))
        << log.text();
  }
  Write("drm/card0/device/vendor", "0x8086\n");
  Write("drm/card0/device/device", "0x3e92\n");
  Write("drivers/i915/module/version", "1.6.0.17\n");
  // The link must come after the writes that create card0/device; the expected driver name is the
  // last part of its target.
  fs::create_directory_symlink(root_ / "drivers/i915",
                               root_ / "drm/card0/device/driver");
  GpuInfo gpu;
  // The same object that failed above now succeeds, since GetGpuInfo keeps no result.
  ASSERT_TRUE(info.GetGpuInfo(&gpu));
  EXPECT_EQ("card0", gpu.device_name);
  EXPECT_EQ(0x8086, gpu.vendor_id);
  EXPECT_EQ(0x3e92, gpu.device_id);
  EXPECT_EQ("i915", gpu.driver);
  EXPECT_EQ("1.6.0.17", gpu.driver_version);
}

TEST(SystemInfoMachineTest, CurCpusFollowsTheAffinityMask) {
  SystemInfo info;
  cpu_set_t allowed;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof(allowed), &allowed));
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "needs two processors";
  // Restrict a thread of our own to two of the allowed processors.
  int cur = 0;
  // Affinity set with pid 0 applies to the calling thread alone, so the test's own thread keeps
  // its full mask. |cur| is read only after the join.
  std::thread restricted([&] {
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &two);
        ++taken;
      }
    }
    // If the mask is refused, |cur| stays 0 and the check below fails.
    if (sched_setaffinity(0, sizeof(two), &two) == 0) cur = info.GetCurCpus();
  });
  restricted.join();
  EXPECT_EQ(2, cur);
  EXPECT_EQ(CPU_COUNT(&allowed), info.GetCurCpus());
  EXPECT_GE(info.GetMaxCpus(), CPU_COUNT(&allowed));
}

TEST(SystemInfoMachineTest, ThisMachine) {
  SystemInfo info;
  EXPECT_GE(info.GetMaxCpus(), 1);
  EXPECT_GE(info.GetMaxPhysicalCpus(), 1);
  EXPECT_LE(info.GetMaxPhysicalCpus(), info.GetMaxCpus());
  EXPECT_EQ(SystemInfo::SI_ARCH_X86, info.GetCpuArchitecture());
  // The bound also rules out -1, the answer for a failed read.
  EXPECT_GT(info.GetMemorySize(), 16 * 1024 * 1024);
  EXPECT_EQ(info.GetMemorySize(), info.GetMemorySize());
  EXPECT_EQ("Not available", info.GetMachineModel());
#if defined(__x86_64__) || defined(__i386__)
  const std::string vendor = info.GetCpuVendor();
  // The vendor text is three registers of four bytes each.
  EXPECT_EQ(12u, vendor.size());
  EXPECT_EQ(vendor, info.GetCpuVendor());
  EXPECT_GE(info.GetCpuFamily(), 1);
#endif
  const int speed = info.GetMaxCpuSpeed();
  // Both outcomes are valid, as a machine's cpuinfo may give no speed; 0 would mean that the value
  // was never settled.
  EXPECT_TRUE(speed == -1 || speed > 0) << speed;
}

}  // namespace
}  // namespace vesk_base
