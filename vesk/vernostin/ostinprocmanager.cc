#include "vesk/vernostin/ostinprocmanager.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>

#include "platform/desktop/msgwin.h"
#include "platform/paths.h"
#include "vesk/base/logging.h"

namespace ostin {

const char kHelperWindowClass[] = "WindowBaseClass";
const char kHelperWindowTitle[] = "VeskHost";
const char kHelperExecutableName[] = "veskhost";

namespace {

// The helper's graceful-shutdown request.
constexpr platform::UINT kShedMessage = platform::WM_USER + 1;
constexpr platform::UINT kImmediateTimeoutMs = 5000;
constexpr platform::UINT kGracefulTimeoutMs = 15000;
// How long a helper whose window stopped answering may take to end by itself.
constexpr int kExitGraceMs = 2000;

bool HasPid(const OstinProcManager::ProcessList& list, platform::DWORD pid) {
  return std::any_of(list.begin(), list.end(),
                     [pid](const auto& entry) { return entry.second == pid; });
}

}  // namespace

int OstinProcManager::KillAll(bool skip_self, bool immediate) {
  LOG(LS_VERBOSE) << "Killing all running ostin processes. skip_self? "
                  << skip_self << ", immediate? " << immediate;
  ProcessList list;
  // The caller is never among them, whatever |skip_self| says.
  FindProcesses(true, &list);
  for (const auto& entry : list) KillProcess(entry.first, entry.second, immediate);
  return static_cast<int>(list.size());
}

void OstinProcManager::FindProcesses(bool skip_self, ProcessList* list) {
  if (!list) return;
  platform::DWORD own_pid =
      skip_self ? static_cast<platform::DWORD>(::getpid()) : 0;
  // The window layer only finds windows of processes of the calling user.
  platform::HWND window = nullptr;
  while ((window = platform::FindWindowEx(nullptr, window, kHelperWindowClass,
                                          kHelperWindowTitle)) != nullptr) {
    platform::DWORD pid = 0;
    platform::GetWindowThreadProcessId(window, &pid);
    if (own_pid && pid == own_pid) continue;
    list->emplace_back(window, pid);
  }
  AppendWindowlessProcesses(platform::ListProcesses(), ::geteuid(),
                            platform::UserDataRoot(), own_pid, list);
}

void OstinProcManager::AppendWindowlessProcesses(
    const std::vector<platform::ProcessEntry>& processes, uid_t uid,
    const std::string& data_root, platform::DWORD own_pid, ProcessList* list) {
  // Helpers are single per user: another user's helper is never ours to end,
  // even when the caller could (as root). A user here is also its data root,
  // like the window layer's runtime folder, so that helpers kept apart by
  // their roots under one account do not end each other.
  for (const platform::ProcessEntry& process :
       platform::FilterProcesses(processes, uid, kHelperExecutableName)) {
    platform::DWORD pid = static_cast<platform::DWORD>(process.pid);
    if (process.data_root != data_root || (own_pid && pid == own_pid) ||
        HasPid(*list, pid)) {
      continue;
    }
    LOG(LS_WARNING) << "Ostin process appears zombied. pid: " << pid;
    list->emplace_back(nullptr, pid);
  }
}

bool OstinProcManager::KillProcess(platform::HWND window, platform::DWORD pid,
                                   bool immediate) {
  // Opened before anything is asked, so that the process ended by force
  // below is the one that was asked, even if it exits meanwhile and its id
  // goes to another process.
  int process = OpenProcessForTerminate(pid);
  if (window) {
    platform::DWORD_PTR result = 0;
    platform::LRESULT sent = platform::SendMessageTimeout(
        window, immediate ? platform::WM_CLOSE : kShedMessage, 0, 0,
        platform::SMTO_ABORTIFHUNG,
        immediate ? kImmediateTimeoutMs : kGracefulTimeoutMs, &result);
    // A helper that ends while answering drops the connection, which reads
    // as a time-out; one that has ended (or ends promptly) was told.
    if (sent || platform::LastWindowError() != platform::ERROR_TIMEOUT ||
        platform::WaitProcessExit(process, kExitGraceMs)) {
      platform::CloseProcess(process);
      return true;
    }
  }
  LOG(LS_WARNING) << "Ostin process " << pid << " is hung. Killing.";
  if (process >= 0) {
    // Ending by force is SIGKILL here: the helper's parent sees "killed by
    // signal 9" where an exit code of 2 would mark it elsewhere.
    platform::TerminateProcess(process);
    platform::CloseProcess(process);
  }
  return true;
}

int OpenProcessForTerminate(platform::DWORD pid) {
  if (pid == 0 || pid > static_cast<platform::DWORD>(INT32_MAX)) return -1;
  int process = platform::OpenProcessForTerminate(static_cast<pid_t>(pid));
  if (process < 0) return -1;
  // The owner is checked after the descriptor is open: the descriptor stays
  // with that process, so a process id reused by another user's process in
  // between is never the one ended. There is no privilege to raise: what
  // the user may not signal stays alive.
  uid_t owner = 0;
  if (!platform::GetProcessUid(static_cast<pid_t>(pid), &owner) ||
      owner != ::geteuid()) {
    platform::CloseProcess(process);
    return -1;
  }
  return process;
}

}  // namespace ostin
