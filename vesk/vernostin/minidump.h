// Crash reports: when the helper crashes, or when the watchdog reports a hung
// process, the user's choice is asked for (CrashPrompt), a dump of the
// process is written to the per-user private temporary folder, the dump is
// posted to the report server, and the process ends with exit code 1.
//
// Settings (read by InstallCrashHandler):
//   crash_report_answer   int, 1 = report (see crashprompt.h)
//   report_server_host, report_server_port, report_server_secure: the report
//                         server, as for the log uploads (logmanager.h)
// The machine-wide DWORD "disableMinidumps" = 1 under
// HKLM\Software\Orvane\Orvane Vesk Plugin turns reporting off.
#ifndef VESK_VERNOSTIN_MINIDUMP_H_
#define VESK_VERNOSTIN_MINIDUMP_H_

#include <sys/types.h>

#include <map>
#include <string>

#include "platform/crashhandler.h"

namespace ostin {

class CrashPrompt;
class SettingsStore;
class VersionInfo;

// Installs the fault handlers (platform/crashhandler.h) and prepares the
// dump writer and the dump folder; reads the settings above from |settings|
// (may be null: defaults). Called once at start-up.
void InstallCrashHandler(SettingsStore* settings);

// The version information every report needs; nothing is reported without
// it. The object must outlive the process's reporting.
void SetCrashVersionInfo(VersionInfo* info);

// The e-mail sent with every report (the active connection's id).
void SetCrashReportEmail(const std::string& email);

// A report without a fault (the watchdog's report of a hung process): the
// |extra_params| become query parameters of the upload. Returns true only
// when nothing was reported; otherwise the process ends inside.
bool WriteDumpNow(const std::map<std::string, std::string>& extra_params);

// The common path of every report. |context| is null for a report without a
// fault. Returns 1 when nothing was done because no version information is
// registered or a report is already running, else 0 — after ending the
// process when |process_id| is this process.
int HandleCrash(pid_t process_id, pid_t thread_id,
                const platform::CrashContext* context,
                const std::map<std::string, std::string>* extra_params);

// Tests: replaces the prompt (null restores the one of the settings; not
// owned), the ending of the process (null restores it), the server, and
// clears the state of an earlier report.
void SetCrashPromptForTesting(CrashPrompt* prompt);
void SetCrashExitForTesting(void (*exit_function)(int code));
void SetCrashServerForTesting(const std::string& host, int port, bool secure);
void ResetCrashStateForTesting();
// The dump file the last report wrote ("" when none).
std::string LastCrashDumpPathForTesting();

}  // namespace ostin

#endif  // VESK_VERNOSTIN_MINIDUMP_H_
