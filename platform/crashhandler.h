// Process-wide fault handlers: the signals of a crash (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT, caught on an alternate stack so that a stack
// overflow still reaches them), the C++ run time's terminate handler and its
// pure-virtual-call path. Each of them calls one callback with what is known
// of the fault, on the faulting thread.
#ifndef PLATFORM_CRASHHANDLER_H_
#define PLATFORM_CRASHHANDLER_H_

#include <sys/types.h>
#include <ucontext.h>

namespace platform {

// What caused the callback.
enum class CrashKind {
  kSignal,       // one of the signals above
  kTerminate,    // std::terminate (an uncaught exception, noexcept breach)
  kPureVirtual,  // a pure virtual function was called
};

struct CrashContext {
  CrashKind kind = CrashKind::kSignal;
  int signal = 0;                // the signal; SIGABRT for the run-time kinds
  int code = 0;                  // si_code of the signal, 0 otherwise
  const void* address = nullptr; // the faulting address (si_addr)
  // The registers of the faulting thread at the fault: the signal's context,
  // or captured by getcontext for the run-time kinds. Never null.
  const ucontext_t* context = nullptr;
  pid_t thread_id = 0;
};

// Called on the faulting thread, for signals inside the signal handler, so
// only async-signal-safe work is sound there. When it returns, the handler
// ends the process with exit code 1.
using CrashCallback = void (*)(const CrashContext& context);

// Installs the handlers (again: only the callback changes). The alternate
// stack is set up for the calling thread, which should be the main thread.
// False when a handler cannot be installed.
bool InstallCrashHandlers(CrashCallback callback);

// Restores the handlers that were in place before; for tests.
void UninstallCrashHandlers();

// Ends the process at once with |code|, without exit handlers or flushing
// (the state of the process is not to be trusted after a fault).
[[noreturn]] void TerminateCurrentProcess(int code);

// The id of the calling thread (gettid), async-signal-safe.
pid_t CurrentThreadIdForCrash();

}  // namespace platform

#endif  // PLATFORM_CRASHHANDLER_H_
