// Facts about the machine for log headers, capability replies and call
// statistics: processors, memory and the first display adapter. What costs
// a system call is read once and kept.

#ifndef VESK_BASE_SYSTEMINFO_H_
#define VESK_BASE_SYSTEMINFO_H_

#include <cstdint>
#include <string>

namespace vesk_base {

struct GpuInfo {
  std::string device_name;
  std::string description;
  int vendor_id = 0;
  int device_id = 0;
  std::string driver;
  std::string driver_version;
};

// Where the facts are read from; tests point these at trees of their own.
struct SystemInfoSources {
  std::string cpu_root;      // like /sys/devices/system/cpu
  std::string cpuinfo_path;  // like /proc/cpuinfo
  std::string drm_root;      // like /sys/class/drm
};

class SystemInfo {
 public:
  enum Architecture {
    SI_ARCH_X86 = 0,
  };

  SystemInfo();
  explicit SystemInfo(const SystemInfoSources& sources);

  // The machine's own trees.
  static SystemInfoSources DefaultSources();

  // Processors this process may run on.
  int GetCurCpus();
  int GetMaxCpus();
  int GetMaxPhysicalCpus();
  // Bytes of the largest processor cache.
  int GetCacheSize();
  Architecture GetCpuArchitecture();
  std::string GetCpuVendor();
  int GetCpuFamily();
  int GetCpuModel();
  int GetCpuStepping();
  // MHz; -1 when it cannot be read (then on every call).
  int GetMaxCpuSpeed();
  // Bytes; -1 when it cannot be read.
  int64_t GetMemorySize();
  std::string GetMachineModel();
  // False for a null |info| or when the display adapters cannot be read; a
  // machine without one reads "not available" in every text.
  bool GetGpuInfo(GpuInfo* info);

 private:
  void Init();

  SystemInfoSources sources_;
  int physical_cpus_;
  int logical_cpus_;
  int cache_size_;
  Architecture cpu_arch_;
  std::string cpu_vendor_;
  int cpu_family_;
  int cpu_model_;
  int cpu_stepping_;
  int cpu_speed_;        // 0 not read yet, -1 unavailable
  int64_t memory_;       // 0 not read yet, -1 unavailable
  std::string machine_model_;
};

// Family, model and stepping as the system reports them, from the signature
// (EAX of identification function 1): the extended family counts for family
// 15, the extended model for families 6 and 15.
void DecodeCpuSignature(uint32_t signature, int* family, int* model,
                        int* stepping);

// "a.b.c.d" from a 64-bit driver version: the high and low words of the
// high part, then of the low part.
std::string FormatDriverVersion(uint32_t high_part, uint32_t low_part);

}  // namespace vesk_base

#endif  // VESK_BASE_SYSTEMINFO_H_
