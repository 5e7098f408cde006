#include "platform/crashhandler.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <exception>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// The handlers run on this stack, so a thread that ran out of its own stack
// can still report. Sized for the report's work, which goes beyond the
// handler itself (logging, the upload).
constexpr size_t kAltStackSize = 1u << 20;

std::atomic<CrashCallback> g_callback{nullptr};
std::atomic<bool> g_installed{false};
struct sigaction g_previous[kSignalCount];
std::terminate_handler g_previous_terminate = nullptr;
void* g_alt_stack = nullptr;
stack_t g_previous_alt_stack;
bool g_had_previous_alt_stack = false;

// Context captured for the run-time kinds; one report at a time.
ucontext_t g_runtime_context;

void Report(const CrashContext& context) {
  CrashCallback callback = g_callback.load(std::memory_order_acquire);
  if (callback) callback(context);
  TerminateCurrentProcess(1);
}

void OnSignal(int signal, siginfo_t* info, void* ucontext) {
  CrashContext context;
  context.kind = CrashKind::kSignal;
  context.signal = signal;
  context.code = info ? info->si_code : 0;
  context.address = info ? info->si_addr : nullptr;
  context.context = static_cast<const ucontext_t*>(ucontext);
  context.thread_id = CurrentThreadIdForCrash();
  Report(context);
}

void ReportRuntimeError(CrashKind kind) {
  // Kept static: the reporting thread's stack may be nearly used up.
  getcontext(&g_runtime_context);
  CrashContext context;
  context.kind = kind;
  context.signal = SIGABRT;
  context.context = &g_runtime_context;
  context.thread_id = CurrentThreadIdForCrash();
  Report(context);
}

[[noreturn]] void OnTerminate() {
  ReportRuntimeError(CrashKind::kTerminate);
  TerminateCurrentProcess(1);
}

}  // namespace

pid_t CurrentThreadIdForCrash() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

void TerminateCurrentProcess(int code) { _exit(code); }

bool InstallCrashHandlers(CrashCallback callback) {
  g_callback.store(callback, std::memory_order_release);
  if (g_installed.exchange(true)) return true;

  if (!g_alt_stack) {
    void* stack = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack != MAP_FAILED) g_alt_stack = stack;
  }
  if (g_alt_stack) {
    stack_t alt;
    memset(&alt, 0, sizeof(alt));
    alt.ss_sp = g_alt_stack;
    alt.ss_size = kAltStackSize;
    g_had_previous_alt_stack = sigaltstack(&alt, &g_previous_alt_stack) == 0;
  }

  bool ok = true;
  for (size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER: a fault inside the report re-enters the handler, whose
    // report path then refuses a second report and ends the process, instead
    // of the kernel killing it on a blocked fault signal.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    if (sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
      ok = false;
      memset(&g_previous[i], 0, sizeof(g_previous[i]));
      g_previous[i].sa_handler = SIG_DFL;
    }
  }
  g_previous_terminate = std::set_terminate(OnTerminate);
  return ok;
}

void UninstallCrashHandlers() {
  if (!g_installed.exchange(false)) return;
  for (size_t i = 0; i < kSignalCount; ++i)
    sigaction(kSignals[i], &g_previous[i], nullptr);
  std::set_terminate(g_previous_terminate);
  g_previous_terminate = nullptr;
  if (g_had_previous_alt_stack) sigaltstack(&g_previous_alt_stack, nullptr);
  g_callback.store(nullptr, std::memory_order_release);
}

}  // namespace platform

// The run time calls this for a call of a pure virtual function. Defining it
// here (it is linked in with the handlers) routes the fault to the report;
// without installed handlers it ends the process as the run time would.
extern "C" void __cxa_pure_virtual() {
  if (platform::g_installed.load(std::memory_order_acquire))
    platform::ReportRuntimeError(platform::CrashKind::kPureVirtual);
  static const char kText[] = "pure virtual method called\n";
  ssize_t ignored = write(STDERR_FILENO, kText, sizeof(kText) - 1);
  (void)ignored;
  std::terminate();
}
