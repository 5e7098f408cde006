// Processes of the machine: listing them from /proc, ending one by force and
// starting a program detached from the caller.
#ifndef PLATFORM_PROCESSES_H_
#define PLATFORM_PROCESSES_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// The file name part of a path.
std::string PathBaseName(const std::string& path);

// A process id from a /proc entry name: digits only, positive, within int.
bool ParseProcessId(const char* text, pid_t* pid);

struct ProcessEntry {
  pid_t pid = 0;
  uid_t uid = 0;      // effective user
  std::string name;   // base name of /proc/<pid>/exe, else the command name
  // The per-user data root the process was started with (the rule of
  // UserDataRoot applied to its initial environment); empty when its
  // environment cannot be read (another user's process).
  std::string data_root;
};

// Every running process whose facts can be read (zombies left out), in the
// order of /proc.
std::vector<ProcessEntry> ListProcesses();

// UserDataRoot's rule over an environment of "NAME=value" entries.
std::string DataRootOfEnvironment(const std::vector<std::string>& environment,
                                  uid_t uid);

// The entries of |all| owned by |uid| and named exactly |name|
// (case-sensitive), in their order.
std::vector<ProcessEntry> FilterProcesses(const std::vector<ProcessEntry>& all,
                                          uid_t uid, const std::string& name);

// The effective owner of process |pid|; false when it does not exist.
bool GetProcessUid(pid_t pid, uid_t* uid);

// A process descriptor (pidfd) of |pid| that ends it with TerminateProcess,
// or -1 with errno set. The descriptor keeps referring to that process even
// if its id is reused later.
int OpenProcessForTerminate(pid_t pid);
// Ends the process of |process_fd| with SIGKILL (it cannot be caught, so the
// process ends at once; its parent sees "killed by signal 9"). 0 or errno.
int TerminateProcess(int process_fd);
void CloseProcess(int process_fd);
// Whether the process of |process_fd| has ended, waiting up to |wait_ms| for
// it to (0: no wait).
bool WaitProcessExit(int process_fd, int wait_ms);

// Starts |path| with |args| (argv[1..]) detached: in a new session, as a
// grandchild the caller never has to reap (no zombie remains), with the
// caller's descriptors other than 0-2 closed and default signal handling.
// 0 when the program was executed (|*pid|, when given, is its id), else the
// errno value of the failure (of fork, or of the exec, such as ENOENT).
int StartDetachedProcess(const std::string& path,
                         const std::vector<std::string>& args, pid_t* pid);

}  // namespace platform

#endif  // PLATFORM_PROCESSES_H_
