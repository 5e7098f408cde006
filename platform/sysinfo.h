// Facts about the machine's processors, memory and display adapter, read
// from sysconf, sysinfo, the processor identification instruction, /proc and
// /sys. The readers of files take the file or folder to read so that a test
// can point them at a tree of its own.
#ifndef PLATFORM_SYSINFO_H_
#define PLATFORM_SYSINFO_H_

#include <cstdint>
#include <string>

namespace platform {

constexpr const char kSysCpuRoot[] = "/sys/devices/system/cpu";
constexpr const char kProcCpuInfoPath[] = "/proc/cpuinfo";
constexpr const char kSysDrmRoot[] = "/sys/class/drm";

// Processors online, at least 1.
int LogicalProcessorCount();

// Processors the calling thread may run on (its affinity mask), at least 1.
int AffinityProcessorCount();

// Cores and caches as a tree like /sys/devices/system/cpu describes them.
struct ProcessorTopology {
  int cores = 0;               // distinct (package, core) pairs; 0 unknown
  int64_t largest_cache = 0;   // bytes, over every cache of every cpu
};

// False when |cpu_root| lists no "cpuN" folder.
bool ReadProcessorTopology(const std::string& cpu_root,
                           ProcessorTopology* topology);

// A cache size as the kernel writes it ("32K", "4096K", "8M", "512").
// False for anything else.
bool ParseCacheSize(const std::string& text, int64_t* bytes);

// Result registers of the processor identification instruction.
struct CpuIdRegisters {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

// Runs the identification function |leaf| (sub-leaf 0). False where the
// processor has no such instruction.
bool CpuId(uint32_t leaf, CpuIdRegisters* regs);

// The register of the processor state the system saves on a switch (XCR0):
// bit 1 the 128-bit and bit 2 the 256-bit vector registers. False where the
// processor does not report that the system enabled the register (so that
// reading it would fault).
bool ReadSavedStateMask(uint64_t* mask);

// The first "cpu MHz" value of a file in the format of /proc/cpuinfo,
// rounded to whole MHz. |opened| (may be null) tells whether the file could
// be read at all.
bool ReadCpuMhz(const std::string& path, bool* opened, int* mhz);

// Total physical memory in bytes; false (errno set) when sysinfo fails.
bool ReadPhysicalMemory(uint64_t* bytes);

// The first display adapter ("cardN", lowest N) of a tree like
// /sys/class/drm.
struct DisplayAdapter {
  // False on a machine that has no display adapter at all (no tree, or no
  // card in it): the other fields are then empty.
  bool present = true;
  std::string name;         // e.g. "card0"
  std::string driver;       // kernel driver bound to the device, or empty
  uint32_t vendor_id = 0;   // PCI ids
  uint32_t device_id = 0;
  // Driver version packed as four 16-bit numbers, most significant first
  // (0 when the driver states none).
  uint32_t version_high = 0;
  uint32_t version_low = 0;
};

// True with |present| false when the machine has no display adapter; false
// when the tree cannot be read or none of its cards has readable vendor and
// device ids.
bool ReadDisplayAdapter(const std::string& drm_root, DisplayAdapter* adapter);

}  // namespace platform

#endif  // PLATFORM_SYSINFO_H_
