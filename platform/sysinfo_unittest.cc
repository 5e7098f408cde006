#include "platform/sysinfo.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// A scratch folder laid out like the parts of /sys and /proc being read.
class SysTree : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(testing::TempDir()) /
            ("vesk_sysinfo_" + std::to_string(getpid()) + "_" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const std::string& relative, const std::string& text) {
    fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  std::string Path(const std::string& relative) const {
    return (root_ / relative).string();
  }

  // |cpus| processors, |threads| per core, one package, with the given
  // cache sizes on each.
  void MakeCpus(int cpus, int threads, const std::string& l1,
                const std::string& l2) {
    for (int n = 0; n < cpus; ++n) {
      const std::string cpu = "cpu/cpu" + std::to_string(n) + "/";
      Write(cpu + "topology/physical_package_id", "0\n");
      Write(cpu + "topology/core_id", std::to_string(n / threads) + "\n");
      Write(cpu + "cache/index0/size", l1 + "\n");
      Write(cpu + "cache/index2/size", l2 + "\n");
    }
  }

  fs::path root_;
};

TEST(SysInfoTest, ParseCacheSize) {
  struct Case {
    const char* text;
    bool ok;
    int64_t bytes;
  } const cases[] = {
      {"32K\n", true, 32768},      {"4096K", true, 4194304},
      {"8M", true, 8388608},       {"512", true, 512},
      {"1G", true, 1073741824},    {"", false, 0},
      {"K", false, 0},             {"12Q", false, 0},
      {"-4K", false, 0},           {"99999999999999K", false, 0},
  };
  for (const Case& c : cases) {
    int64_t bytes = -1;
    EXPECT_EQ(c.ok, ParseCacheSize(c.text, &bytes)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.bytes, bytes) << c.text;
    }
  }
}

TEST_F(SysTree, CoresAndLargestCache) {
  MakeCpus(8, 2, "32K", "4096K");
  // Second package: the same core ids count again.
  Write("cpu/cpu8/topology/physical_package_id", "1\n");
  Write("cpu/cpu8/topology/core_id", "0\n");
  // Entries that are not processors, and an offline processor without
  // topology, are passed over.
  Write("cpu/cpuidle/current_driver", "none\n");
  Write("cpu/cpufreq/boost", "1\n");
  Write("cpu/cpu9/online", "0\n");
  Write("cpu/cpu8/cache/index3/size", "garbage\n");

  ProcessorTopology topology;
  ASSERT_TRUE(ReadProcessorTopology(Path("cpu"), &topology));
  EXPECT_EQ(5, topology.cores);
  EXPECT_EQ(4194304, topology.largest_cache);

  EXPECT_FALSE(ReadProcessorTopology(Path("missing"), &topology));
}

TEST_F(SysTree, CpuMhz) {
  Write("cpuinfo",
        "processor\t: 0\nvendor_id\t: Some\ncpu MHz\t\t: 2899.998\n\n"
        "processor\t: 1\ncpu MHz\t\t: 800.000\n");
  Write("nompz", "processor\t: 0\nmodel name\t: x\n");
  Write("bad", "cpu MHz\t\t: fast\n");
  bool opened = false;
  int mhz = 0;
  EXPECT_TRUE(ReadCpuMhz(Path("cpuinfo"), &opened, &mhz));
  EXPECT_TRUE(opened);
  EXPECT_EQ(2900, mhz);

  EXPECT_FALSE(ReadCpuMhz(Path("nompz"), &opened, &mhz));
  EXPECT_TRUE(opened);
  EXPECT_FALSE(ReadCpuMhz(Path("bad"), &opened, &mhz));
  EXPECT_TRUE(opened);
  EXPECT_FALSE(ReadCpuMhz(Path("absent"), &opened, &mhz));
  EXPECT_FALSE(opened);
}

TEST_F(SysTree, DisplayAdapter) {
  // No tree, then a tree without a card: no adapter, which is an answer.
  DisplayAdapter adapter;
  adapter.name = "stale";
  ASSERT_TRUE(ReadDisplayAdapter(Path("drm"), &adapter));
  EXPECT_FALSE(adapter.present);
  EXPECT_EQ("", adapter.name);
  Write("drm/version", "drm 1.1.0\n");
  ASSERT_TRUE(ReadDisplayAdapter(Path("drm"), &adapter));
  EXPECT_FALSE(adapter.present);
  // A tree that is no folder cannot be read.
  Write("notadir", "x\n");
  EXPECT_FALSE(ReadDisplayAdapter(Path("notadir"), &adapter));

  // Connectors and render nodes are not cards; a card without ids is
  // skipped; the lowest card number wins.
  Write("drm/card0-HDMI-A-1/device/vendor", "0x1111\n");
  Write("drm/renderD128/device/vendor", "0x2222\n");
  Write("drm/card0/device/vendor", "0x8086\n");
  Write("drm/card2/device/vendor", "0x10de\n");
  Write("drm/card2/device/device", "0x1c82\n");
  Write("drm/card10/device/vendor", "0x1002\n");
  Write("drm/card10/device/device", "0x67df\n");
  Write("drivers/nouveau/module/version", "1.3.1\n");
  fs::create_directory_symlink(root_ / "drivers/nouveau",
                               root_ / "drm/card2/device/driver");

  ASSERT_TRUE(ReadDisplayAdapter(Path("drm"), &adapter));
  EXPECT_TRUE(adapter.present);
  EXPECT_EQ("card2", adapter.name);
  EXPECT_EQ(0x10deu, adapter.vendor_id);
  EXPECT_EQ(0x1c82u, adapter.device_id);
  EXPECT_EQ("nouveau", adapter.driver);
  EXPECT_EQ(0x00010003u, adapter.version_high);
  EXPECT_EQ(0x00010000u, adapter.version_low);

  // A version that is not four 16-bit numbers is not used.
  Write("drivers/nouveau/module/version", "1.2.3.4.5\n");
  ASSERT_TRUE(ReadDisplayAdapter(Path("drm"), &adapter));
  EXPECT_EQ(0u, adapter.version_high);
  EXPECT_EQ(0u, adapter.version_low);
}

TEST(SysInfoTest, ThisMachine) {
  EXPECT_GE(LogicalProcessorCount(), 1);
  EXPECT_GE(AffinityProcessorCount(), 1);
  uint64_t memory = 0;
  ASSERT_TRUE(ReadPhysicalMemory(&memory));
  EXPECT_GT(memory, 16u * 1024 * 1024);
#if defined(__x86_64__) || defined(__i386__)
  CpuIdRegisters regs;
  ASSERT_TRUE(CpuId(0, &regs));
  EXPECT_GE(regs.eax, 1u);  // the highest function
  EXPECT_FALSE(CpuId(regs.eax + 1, &regs));
  // Every x86-64 system saves the 128-bit registers.
  uint64_t saved = 0;
  if (ReadSavedStateMask(&saved)) {
    EXPECT_EQ(saved & 3u, 3u);
  }
#endif
}

}  // namespace
}  // namespace platform
