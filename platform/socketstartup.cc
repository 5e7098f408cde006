/*
 * Answers start-up with one process-wide atomic error value, zero until a test stores another;
 * clean-up leaves it alone.
 */
#include "platform/socketstartup.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<int> g_startup_error{0};

}  // namespace

int SocketStartup(uint16_t /*version*/) { return g_startup_error.load(); }

int SocketCleanup() { return 0; }

void SetSocketStartupErrorForTesting(int error) { g_startup_error.store(error); }

}  // namespace platform
