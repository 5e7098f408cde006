// Installs the crash handler as the helper does, then faults in the way its
// first argument names: "segv" (a write through a null pointer), "abort",
// "throw" (an uncaught exception), "purevirtual". A second argument caps the dump's memory
// contents (bytes). Settings come from the user's store.
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/elfcore.h"
#include "vesk/base/logging.h"
#include "vesk/vernostin/minidump.h"
#include "vesk/vernostin/settingsstore.h"
#include "vesk/vernostin/versioninfo.h"
#include "vesk/vernostin/fixedversioninfo_testutil.h"

namespace {

using FixedVersion = ostin::testing_util::FixedVersionInfo;

// Not instrumented: the checkers would report the null write themselves
// instead of letting it fault.
__attribute__((noinline, no_sanitize("address", "undefined"))) void CrashHere(volatile int* target) {
  *target = 1;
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
  if (strcmp(mode, "abort") == 0) abort();
  if (strcmp(mode, "throw") == 0) throw std::runtime_error("not caught");
  if (strcmp(mode, "purevirtual") == 0) Built built;
  CrashHere(nullptr);
  return 0;
}
