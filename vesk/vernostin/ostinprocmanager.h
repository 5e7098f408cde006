// Finding the running helper processes of this user and ending them: first
// through their hidden window, by force when they do not answer or have none.
#ifndef VESK_VERNOSTIN_OSTINPROCMANAGER_H_
#define VESK_VERNOSTIN_OSTINPROCMANAGER_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/processes.h"

namespace platform {
// As platform/desktop/msgwin.h declares them (kept out of this header so it can sit
// beside platform/com/registry.h).
struct HWND__;
using HWND = HWND__*;
using DWORD = uint32_t;
}  // namespace platform

namespace ostin {

// The helper's window class and title, and its executable's file name.
extern const char kHelperWindowClass[];       // "WindowBaseClass"
extern const char kHelperWindowTitle[];       // "VeskHost"
extern const char kHelperExecutableName[];    // "veskhost"

class OstinProcManager {
 public:
  // (window, process id); a helper without a window has a null window.
  using ProcessList = std::vector<std::pair<platform::HWND, platform::DWORD>>;

  // Finds the helpers (the calling process always left out) and deals with
  // each in turn; the number found.
  static int KillAll(bool skip_self, bool immediate);
  // Appends the helpers of the calling user: windows first, then the
  // processes without one.
  static void FindProcesses(bool skip_self, ProcessList* list);
  // Asks the window to close (immediate) or to shut down gracefully; a
  // helper without a window, or whose window does not answer in time and
  // that does not end by itself shortly after, is ended by force (SIGKILL).
  // Always true.
  static bool KillProcess(platform::HWND window, platform::DWORD pid,
                          bool immediate);

  // The step of FindProcesses that works on a process listing: appends every
  // entry of |processes| of the user |uid| with the per-user data root
  // |data_root|, named like the helper, other than |own_pid| (0: none) and
  // not yet in |list|, logging it as zombied.
  static void AppendWindowlessProcesses(
      const std::vector<platform::ProcessEntry>& processes, uid_t uid,
      const std::string& data_root, platform::DWORD own_pid,
      ProcessList* list);
};

// A descriptor that ends process |pid| (platform::TerminateProcess), or -1.
// Only a process of the calling user is opened.
int OpenProcessForTerminate(platform::DWORD pid);

}  // namespace ostin

#endif  // VESK_VERNOSTIN_OSTINPROCMANAGER_H_
