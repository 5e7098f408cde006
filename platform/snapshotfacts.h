// Facts for a snapshot of the machine's state, read from a tree in the form
// of /proc (tests point the readers at a tree of their own).
#ifndef PLATFORM_SNAPSHOTFACTS_H_
#define PLATFORM_SNAPSHOTFACTS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

constexpr const char kProcRoot[] = "/proc";

// Memory in use in percent, 0..100: 100 - 100 * MemAvailable / MemTotal of
// <proc_root>/meminfo (MemFree + Buffers + Cached on kernels without
// MemAvailable). -1 when the file cannot be read or makes no sense.
int MemoryLoadPercent(const std::string& proc_root);

struct AudioProcess {
  pid_t pid = 0;
  std::string name;  // the executable's file name, else the command name
};

// The processes of the calling user (other than |exclude_pid|) that have one
// of |modules| mapped (file name of a /proc/<pid>/maps entry, exact and
// case-sensitive) or hold a descriptor on a sound device (/proc/<pid>/fd link
// into /dev/snd/). Processes that vanish or cannot be read are skipped. In
// ascending pid order.
std::vector<AudioProcess> FindAudioProcesses(
    const std::string& proc_root, const std::vector<std::string>& modules,
    pid_t exclude_pid);

}  // namespace platform

#endif  // PLATFORM_SNAPSHOTFACTS_H_
