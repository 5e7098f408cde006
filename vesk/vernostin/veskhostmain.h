// The helper module's entry points, called by the launcher.

#ifndef VESK_VERNOSTIN_VESKHOSTMAIN_H_
#define VESK_VERNOSTIN_VESKHOSTMAIN_H_

#include "platform/desktop/msgwin.h"

extern "C" {

// Runs the helper with the process's command line; the process's exit code:
// 0 after a normal run, -1 when start-up failed, 1 when another helper of
// this user runs, 2 when other helpers were asked to end (kill flags).
int vn_main();

// The same with the given arguments (UTF-8).
int vnconsole_main(int argc, char** argv);

}  // extern "C"

namespace ostin {

// The helper module's handle, kept when the module was loaded.
platform::HMODULE HelperModuleHandle();

}  // namespace ostin

#endif  // VESK_VERNOSTIN_VESKHOSTMAIN_H_
