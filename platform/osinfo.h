// Facts about the running system and process-wide start-up.
#ifndef PLATFORM_OSINFO_H_
#define PLATFORM_OSINFO_H_

#include <string>

namespace platform {

// The kernel release from uname, e.g. "6.1.0-18-amd64" gives 6, 1, 0 (a
// missing part reads as 0). False when it cannot be read or parsed. Any out
// value may be null.
bool GetKernelVersion(int* major, int* minor, int* patch);
// Parses a kernel release text as GetKernelVersion does.
bool ParseKernelRelease(const std::string& release, int* major, int* minor,
                        int* patch);

// True when an IPv6 socket can be opened.
bool IPv6SocketsAvailable();

// Linux has no integrity labels: every process runs at the medium level of
// the original platform (0x2000).
int ProcessIntegrityLevel();

// Makes writes to a connection the peer has closed fail with EPIPE instead
// of ending the process. Returns 0 or the errno value.
int IgnoreBrokenPipeSignal();

}  // namespace platform

#endif  // PLATFORM_OSINFO_H_
