/*
 * Answers a version query from one of three sources, tried in this order: a forced failure, a test
 * record, the running kernel. The query and the two test hooks share the globals below under one
 * mutex. The lock is dropped before the system is asked, as only the globals need it.
 */
#include "platform/osversion.h"

#include <sys/utsname.h>

#include <cstring>
#include <mutex>

#include "platform/osinfo.h"

namespace platform {

namespace {

std::mutex g_osversion_mutex;
bool g_osversion_override = false;
bool g_osversion_fails = false;
OsVersionRecord g_osversion_record;

ProcessorArchitecture MachineArchitecture(const char* machine) {
  if (strcmp(machine, "x86_64") == 0)
    return ProcessorArchitecture::kX64;
  if (strcmp(machine, "ia64") == 0)
    return ProcessorArchitecture::kItanium;
  // Skipping the second character lets "i386" and "i686" both match, since each leaves "86".
  if (machine[0] == 'i' && strcmp(machine + 2, "86") == 0)
    return ProcessorArchitecture::kX86;
  return ProcessorArchitecture::kUnknown;
}

}  // namespace

bool GetOsVersionRecord(OsVersionRecord* record) {
  {
    std::lock_guard<std::mutex> lock(g_osversion_mutex);
    if (g_osversion_fails)
      return false;
    if (g_osversion_override) {
      *record = g_osversion_record;
      return true;
    }
  }
  // This system is not of the NT family: the kernel release stands in for
  // the version numbers.
  OsVersionRecord system;
  int major = 0;
  int minor = 0;
  int patch = 0;
  // Failing here leaves |*record| untouched. Kernel 6.1.0 gives major 6, minor 1, build 0.
  if (!GetKernelVersion(&major, &minor, &patch))
    return false;
  system.major = static_cast<uint32_t>(major);
  system.minor = static_cast<uint32_t>(minor);
  system.build = static_cast<uint32_t>(patch);
  utsname names;
  // If this second uname fails, the query still succeeds and the architecture stays kUnknown.
  if (uname(&names) == 0)
    system.architecture = MachineArchitecture(names.machine);
  *record = system;
  return true;
}

void SetOsVersionRecordForTesting(const OsVersionRecord* record) {
  std::lock_guard<std::mutex> lock(g_osversion_mutex);
  g_osversion_override = record != nullptr;
  // Stored as a copy, so the caller's record need not outlive the call.
  if (record != nullptr)
    g_osversion_record = *record;
}

void SetOsVersionQueryFailsForTesting(bool fails) {
  std::lock_guard<std::mutex> lock(g_osversion_mutex);
  g_osversion_fails = fails;
}

}  // namespace platform
