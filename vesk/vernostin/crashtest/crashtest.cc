// Installs the crash handler as the helper does, then faults in the way its
// first argument names: "segv" (a write through a null pointer), "abort",
// "throw" (an uncaught exception), "purevirtual", or "hang" (the main thread
// blocks while a second thread, as the watchdog does, writes a report of
// the process and ends it). A second argument caps the dump's memory
// contents (bytes). Settings come from the user's store.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/elfcore.h"
#include "vesk/base/logging.h"
#include "vesk/vernostin/minidump.h"
#include "vesk/vernostin/settingsstore.h"
#include "vesk/vernostin/versioninfo.h"
#include "vesk/vernostin/fixedversioninfo_testutil.h"

// The crash report runs on the faulting thread inside the signal handler,
// as the helper's does: it allocates, reads the settings and uploads there,
// which the race checker reports as calls no signal handler may make. This
// program exists to take that path; its races are still reported.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
extern "C" const char* __tsan_default_options() { return "report_signal_unsafe=0"; }
#endif
#endif

namespace {

using FixedVersion = ostin::testing_util::FixedVersionInfo;

// Not instrumented: the checkers would report the null write themselves
// instead of letting it fault.
__attribute__((noinline, no_sanitize("address", "undefined", "thread"))) void CrashHere(
    volatile int* target) {
  *target = 1;
}

// Blocks for good: a read of a pipe nobody writes.
__attribute__((noinline)) void BlockHere(int fd) {
  char byte = 0;
  while (read(fd, &byte, 1) != 0) {
  }
}

// Calls its pure virtual function while it is being built.
class HalfBuilt {
 public:
  HalfBuilt() { Use(this); }
  virtual ~HalfBuilt() {}
  virtual void Missing() = 0;
  static void Use(HalfBuilt* object) { object->Missing(); }
};

class Built : public HalfBuilt {
 public:
  void Missing() override {}
};

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "segv";
  vesk_base::LogMessage::LogToDebug(vesk_base::LS_INFO);
  static FixedVersion version("vesk_crashtest");
  ostin::SettingsStore settings;
  ostin::SetCrashVersionInfo(&version);
  ostin::SetCrashReportEmail("someone@example.test");
  ostin::InstallCrashHandler(&settings);
  if (argc > 2) platform::PrepareCoreWriter(strtoul(argv[2], nullptr, 10));
  if (strcmp(mode, "hang") == 0) {
    int fds[2];
    if (pipe(fds) != 0) return 3;
    std::thread watchdog([] {
      usleep(200 * 1000);
      ostin::WriteDumpNow(std::map<std::string, std::string>());
      _exit(1);
    });
    watchdog.detach();
    BlockHere(fds[0]);
    return 0;
  }
  if (strcmp(mode, "abort") == 0) abort();
  if (strcmp(mode, "throw") == 0) throw std::runtime_error("not caught");
  if (strcmp(mode, "purevirtual") == 0) Built built;
  CrashHere(nullptr);
  return 0;
}
