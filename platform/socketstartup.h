// Stand-in for the socket library's start-up and clean-up calls that a
// program makes around its use of sockets.
//
// Sockets need no start-up on this platform, so the start-up succeeds unless
// a test asked for a failure.
#ifndef PLATFORM_SOCKETSTARTUP_H_
#define PLATFORM_SOCKETSTARTUP_H_

#include <cstdint>

namespace platform {

// A version word as the socket library takes it: low byte major, high byte
// minor.
constexpr uint16_t MakeSocketVersion(uint8_t major, uint8_t minor) {
  return static_cast<uint16_t>(major | (minor << 8));
}

// 0 on success, else an error value of the socket library (the start-up then
// counts as not made).
int SocketStartup(uint16_t version);
// Always 0: there is nothing to release.
int SocketCleanup();

// Test switch: the error that the next SocketStartup calls return (0 restores
// success).
void SetSocketStartupErrorForTesting(int error);

}  // namespace platform

#endif  // PLATFORM_SOCKETSTARTUP_H_
