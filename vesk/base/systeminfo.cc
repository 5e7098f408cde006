#include "vesk/base/systeminfo.h"

#include <climits>
#include <cstring>
#include <sstream>

#include "platform/sysinfo.h"
#include "vesk/base/logging.h"

namespace vesk_base {

SystemInfoSources SystemInfo::DefaultSources() {
  SystemInfoSources sources;
  sources.cpu_root = platform::kSysCpuRoot;
  sources.cpuinfo_path = platform::kProcCpuInfoPath;
  sources.drm_root = platform::kSysDrmRoot;
  return sources;
}

void DecodeCpuSignature(uint32_t signature, int* family, int* model,
                        int* stepping) {
  const int base_family = static_cast<int>((signature >> 8) & 0xF);
  const int base_model = static_cast<int>((signature >> 4) & 0xF);
  int f = base_family;
  int m = base_model;
  if (base_family == 0xF) {
    f += static_cast<int>((signature >> 20) & 0xFF);
  }
  if (base_family == 0x6 || base_family == 0xF) {
    m |= static_cast<int>((signature >> 16) & 0xF) << 4;
  }
  *family = f;
  *model = m;
  *stepping = static_cast<int>(signature & 0xF);
}

std::string FormatDriverVersion(uint32_t high_part, uint32_t low_part) {
  std::ostringstream text;
  text << (high_part >> 16) << '.' << (high_part & 0xFFFF) << '.'
       << (low_part >> 16) << '.' << (low_part & 0xFFFF);
  return text.str();
}

SystemInfo::SystemInfo() : sources_(DefaultSources()) { Init(); }

SystemInfo::SystemInfo(const SystemInfoSources& sources) : sources_(sources) {
  Init();
}

void SystemInfo::Init() {
  physical_cpus_ = 0;
  logical_cpus_ = platform::LogicalProcessorCount();
  cache_size_ = 0;
  cpu_arch_ = SI_ARCH_X86;
  cpu_family_ = 0;
  cpu_model_ = 0;
  cpu_stepping_ = 0;
  cpu_speed_ = 0;
  memory_ = 0;

  platform::ProcessorTopology topology;
  if (platform::ReadProcessorTopology(sources_.cpu_root, &topology)) {
    physical_cpus_ = topology.cores;
    // An int of bytes holds caches up to 2 GB, which is every real one.
    cache_size_ = topology.largest_cache > INT_MAX
                      ? INT_MAX
                      : static_cast<int>(topology.largest_cache);
  }
  if (physical_cpus_ <= 0) {
    physical_cpus_ = logical_cpus_;
  }

  platform::CpuIdRegisters regs;
  if (cache_size_ == 0 && platform::CpuId(0x80000000, &regs) &&
      regs.eax > 0x80000005 && platform::CpuId(0x80000006, &regs)) {
    // Level-2 size in KB, bits 16-31 of ECX.
    cache_size_ = static_cast<int>((regs.ecx >> 16) & 0xFFFF) * 1024;
  }

  if (platform::CpuId(1, &regs)) {
    DecodeCpuSignature(regs.eax, &cpu_family_, &cpu_model_, &cpu_stepping_);
  }
}

int SystemInfo::GetCurCpus() { return platform::AffinityProcessorCount(); }

int SystemInfo::GetMaxCpus() { return logical_cpus_; }

int SystemInfo::GetMaxPhysicalCpus() { return physical_cpus_; }

int SystemInfo::GetCacheSize() { return cache_size_; }

SystemInfo::Architecture SystemInfo::GetCpuArchitecture() { return cpu_arch_; }

std::string SystemInfo::GetCpuVendor() {
  if (cpu_vendor_.empty()) {
    platform::CpuIdRegisters regs;
    if (platform::CpuId(0, &regs)) {
      char vendor[12];
      memcpy(vendor, &regs.ebx, 4);
      memcpy(vendor + 4, &regs.edx, 4);
      memcpy(vendor + 8, &regs.ecx, 4);
      cpu_vendor_.assign(vendor, sizeof(vendor));
    }
  }
  return cpu_vendor_;
}

int SystemInfo::GetCpuFamily() { return cpu_family_; }

int SystemInfo::GetCpuModel() { return cpu_model_; }

int SystemInfo::GetCpuStepping() { return cpu_stepping_; }

namespace {
// The processor's key on the system the log texts were written for; here the
// speed comes from the file named in parentheses.
constexpr char kCpuKey[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
}  // namespace

int SystemInfo::GetMaxCpuSpeed() {
  if (cpu_speed_ == 0) {
    bool opened = false;
    int mhz = 0;
    if (platform::ReadCpuMhz(sources_.cpuinfo_path, &opened, &mhz) &&
        mhz > 0) {
      cpu_speed_ = mhz;
    } else {
      if (!opened) {
        LOG(LS_WARNING) << "Failed to open registry key HKLM\\" << kCpuKey
                        << " (" << sources_.cpuinfo_path << ")";
      } else {
        LOG(LS_WARNING) << "Failed to query registry value HKLM\\" << kCpuKey
                        << "\\~Mhz (" << sources_.cpuinfo_path << ")";
      }
      cpu_speed_ = -1;
    }
  }
  return cpu_speed_;
}

int64_t SystemInfo::GetMemorySize() {
  if (memory_ == 0) {
    uint64_t bytes = 0;
    if (platform::ReadPhysicalMemory(&bytes) && bytes > 0 &&
        bytes <= static_cast<uint64_t>(INT64_MAX)) {
      memory_ = static_cast<int64_t>(bytes);
    } else {
      LOG_ERRNO(LS_WARNING) << "GlobalMemoryStatusEx failed.";
      memory_ = -1;
    }
  }
  return memory_;
}

std::string SystemInfo::GetMachineModel() {
  if (machine_model_.empty()) {
    machine_model_ = "Not available";
  }
  return machine_model_;
}

bool SystemInfo::GetGpuInfo(GpuInfo* info) {
  if (info == nullptr) {
    return false;
  }
  platform::DisplayAdapter adapter;
  if (!platform::ReadDisplayAdapter(sources_.drm_root, &adapter)) {
    LOG(LS_ERROR) << "Failed to access Direct3D9 information.";
    return false;
  }
  if (!adapter.present) {
    // The graphics library's own answer treats a missing first adapter as a
    // failure (the error above). Here a machine without any display adapter
    // (a server, a virtual machine) is a normal set-up, not a failure to read
    // one: it is described as having none, and only a display tree that
    // cannot be read is logged as an error.
    static const char kNotAvailable[] = "not available";
    info->device_name = info->description = info->driver =
        info->driver_version = kNotAvailable;
    info->vendor_id = info->device_id = 0;
    return true;
  }
  info->device_name = adapter.name;
  // Without a hardware name database the driver is the best description.
  info->description = adapter.driver;
  info->vendor_id = static_cast<int>(adapter.vendor_id);
  info->device_id = static_cast<int>(adapter.device_id);
  info->driver = adapter.driver;
  info->driver_version =
      FormatDriverVersion(adapter.version_high, adapter.version_low);
  return true;
}

}  // namespace vesk_base
