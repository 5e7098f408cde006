// The arguments the process was started with.
#ifndef PLATFORM_CMDLINE_H_
#define PLATFORM_CMDLINE_H_

#include <string>
#include <vector>

namespace platform {

// The process's arguments, program name first, as the kernel holds them
// (/proc/self/cmdline). They are bytes as given; on this system that is
// UTF-8. Empty when they cannot be read.
std::vector<std::string> ProcessArguments();

}  // namespace platform

#endif  // PLATFORM_CMDLINE_H_
