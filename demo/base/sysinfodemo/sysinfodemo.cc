// Prints what SystemInfo finds on this machine, as the log header would
// carry it.

#include <cstdio>
#include <cstring>
#include <string>

#include "vesk/base/logging.h"
#include "vesk/base/systeminfo.h"

namespace {

// Asks one SystemInfo object for the machine's facts and prints them as labelled rows. Nothing is
// compared with expected values, so the exit status is 0 even when a fact is missing. Arguments
// other than a lone --help are ignored.
constexpr char kUsage[] = "usage: sysinfodemo   prints this machine's processor, cache, clock, memory, model and display adapter\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Let the reasons for missing facts reach standard error.
  vesk_base::LogMessage::LogToDebug(vesk_base::LS_WARNING);

  // Created after the log level is set, so that warnings raised while it gathers its facts are
  // shown too.
  vesk_base::SystemInfo info;
  std::printf("Processors:       %d logical, %d physical, %d usable\n",
              info.GetMaxCpus(), info.GetMaxPhysicalCpus(),
              info.GetCurCpus());
  std::printf("Processor:        %s family %d model %d stepping %d "
              "(architecture %d)\n",
              info.GetCpuVendor().c_str(), info.GetCpuFamily(),
              info.GetCpuModel(), info.GetCpuStepping(),
              static_cast<int>(info.GetCpuArchitecture()));
  std::printf("Cache size:       %d bytes\n", info.GetCacheSize());
  std::printf("Clock speed:      %d MHz\n", info.GetMaxCpuSpeed());
  // The cast makes the argument match %lld whatever integer type the size has.
  std::printf("Physical memory:  %lld bytes\n",
              static_cast<long long>(info.GetMemorySize()));
  std::printf("Machine model:    %s\n", info.GetMachineModel().c_str());

  vesk_base::GpuInfo gpu;
  // The fields of gpu are read only after success; a machine without a readable adapter gets a
  // plain row and is not treated as an error.
  if (info.GetGpuInfo(&gpu)) {
    std::printf("Display adapter:  %s (%s) vendor 0x%04x device 0x%04x, "
                "driver %s %s\n",
                gpu.device_name.c_str(), gpu.description.c_str(),
                gpu.vendor_id, gpu.device_id, gpu.driver.c_str(),
                gpu.driver_version.c_str());
  } else {
    std::printf("Display adapter:  not available\n");
  }
  return 0;
}
