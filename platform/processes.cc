#include "platform/processes.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {

std::string PathBaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ParseProcessId(const char* text, pid_t* pid) {
  if (!text[0]) return false;
  long value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    if (value > INT_MAX) return false;
  }
  *pid = static_cast<pid_t>(value);
  return value > 0;
}

namespace {

// The executable's base name; a file replaced or removed since the start
// reads as "<path> (deleted)", which still names the program.
bool ReadExeName(const std::string& proc_dir, std::string* name) {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink((proc_dir + "/exe").c_str(), buffer, sizeof(buffer) - 1);
  if (n <= 0) return false;
  std::string path(buffer, static_cast<size_t>(n));
  static const char kDeleted[] = " (deleted)";
  const size_t deleted_len = sizeof(kDeleted) - 1;
  if (path.size() > deleted_len &&
      path.compare(path.size() - deleted_len, deleted_len, kDeleted) == 0) {
    path.resize(path.size() - deleted_len);
  }
  *name = PathBaseName(path);
  return !name->empty();
}

// Effective uid and state of /proc/<pid>/status; false when it is gone.
bool ReadStatus(const std::string& proc_dir, uid_t* uid, char* state) {
  std::ifstream in(proc_dir + "/status");
  if (!in) return false;
  bool have_uid = false;
  *state = '?';
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "State:") == 0) {
      std::istringstream fields(line.substr(6));
      std::string code;
      if (fields >> code) *state = code[0];
    } else if (line.compare(0, 4, "Uid:") == 0) {
      std::istringstream fields(line.substr(4));
      unsigned long real = 0, effective = 0;
      if (fields >> real >> effective) {
        *uid = static_cast<uid_t>(effective);
        have_uid = true;
      }
    }
  }
  return have_uid;
}

// The initial environment of a process (NUL-separated entries); false when
// it cannot be read. Bounded, as the kernel bounds it, by what it holds.
bool ReadEnvironment(const std::string& proc_dir,
                     std::vector<std::string>* environment) {
  std::ifstream in(proc_dir + "/environ", std::ios::binary);
  if (!in) return false;
  std::string entry;
  bool any = false;
  while (std::getline(in, entry, '\0')) {
    environment->push_back(entry);
    any = true;
  }
  return any;
}

std::string HomeOfUser(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 &&
      found && found->pw_dir) {
    return found->pw_dir;
  }
  return std::string();
}

// Writes a whole record to the status pipe of StartDetachedProcess; only
// async-signal-safe calls, as it runs between fork and exec.
void SendStatus(int fd, int kind, int value) {
  int record[2] = {kind, value};
  ssize_t ignored = ::write(fd, record, sizeof(record));
  (void)ignored;
}

constexpr int kStatusPid = 1;
constexpr int kStatusError = 2;

}  // namespace

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> result;
  DIR* dir = ::opendir("/proc");
  if (!dir) return result;
  while (struct dirent* entry = ::readdir(dir)) {
    ProcessEntry process;
    if (!ParseProcessId(entry->d_name, &process.pid)) continue;
    std::string proc_dir = std::string("/proc/") + entry->d_name;
    char state = '?';
    if (!ReadStatus(proc_dir, &process.uid, &state) || state == 'Z') continue;
    if (!ReadExeName(proc_dir, &process.name)) {
      // Another user's process, or a kernel thread: the command name (the
      // first 15 bytes of the program's name) is all there is.
      std::ifstream comm(proc_dir + "/comm");
      if (!comm || !std::getline(comm, process.name) || process.name.empty()) {
        continue;
      }
    }
    std::vector<std::string> environment;
    if (ReadEnvironment(proc_dir, &environment)) {
      process.data_root = DataRootOfEnvironment(environment, process.uid);
    }
    result.push_back(process);
  }
  ::closedir(dir);
  return result;
}

std::vector<ProcessEntry> FilterProcesses(const std::vector<ProcessEntry>& all,
                                          uid_t uid, const std::string& name) {
  std::vector<ProcessEntry> result;
  for (const ProcessEntry& process : all) {
    if (process.uid == uid && process.name == name) result.push_back(process);
  }
  return result;
}

std::string DataRootOfEnvironment(const std::vector<std::string>& environment,
                                  uid_t uid) {
  auto value = [&environment](const std::string& name) -> std::string {
    std::string prefix = name + "=";
    for (const std::string& entry : environment) {
      if (entry.compare(0, prefix.size(), prefix) == 0) {
        return entry.substr(prefix.size());
      }
    }
    return std::string();
  };
  std::string root = value("VESK_HOME");
  if (!root.empty()) return root;
  root = value("XDG_DATA_HOME");
  if (!root.empty() && root[0] == '/') return root;
  std::string home = value("HOME");
  if (home.empty()) home = HomeOfUser(uid);
  if (home.empty()) return std::string();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home + "/.local/share";
}

bool GetProcessUid(pid_t pid, uid_t* uid) {
  if (pid <= 0 || !uid) return false;
  char state = '?';
  return ReadStatus("/proc/" + std::to_string(pid), uid, &state);
}

int OpenProcessForTerminate(pid_t pid) {
  if (pid <= 0) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int TerminateProcess(int process_fd) {
  if (process_fd < 0) return EBADF;
  if (::syscall(SYS_pidfd_send_signal, process_fd, SIGKILL, nullptr, 0) != 0) {
    return errno;
  }
  return 0;
}

void CloseProcess(int process_fd) {
  if (process_fd >= 0) ::close(process_fd);
}

bool WaitProcessExit(int process_fd, int wait_ms) {
  if (process_fd < 0) return false;
  // A process descriptor turns readable once its process has ended.
  struct pollfd pfd = {process_fd, POLLIN, 0};
  int result;
  do {
    result = ::poll(&pfd, 1, wait_ms < 0 ? 0 : wait_ms);
  } while (result < 0 && errno == EINTR);
  return result > 0 && (pfd.revents & POLLIN);
}

int StartDetachedProcess(const std::string& path,
                         const std::vector<std::string>& args, pid_t* pid) {
  if (path.empty()) return EINVAL;
  // Everything the children need is prepared here: after fork only
  // async-signal-safe calls are allowed.
  std::vector<std::string> strings;
  strings.push_back(path);
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) return errno;

  pid_t child = ::fork();
  if (child < 0) {
    int error = errno;
    ::close(status_pipe[0]);
    ::close(status_pipe[1]);
    return error;
  }
  if (child == 0) {
    ::close(status_pipe[0]);
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild < 0) {
      SendStatus(status_pipe[1], kStatusError, errno);
      ::_exit(127);
    }
    if (grandchild > 0) {
      // The middle process ends at once; its child is adopted by init (or
      // the nearest subreaper), so the caller never has to reap it.
      SendStatus(status_pipe[1], kStatusPid, grandchild);
      ::_exit(0);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      ::signal(sig, SIG_DFL);
    }
    // The caller's descriptors (sockets, locks) stay with the caller; the
    // status pipe closes itself at exec.
    ::syscall(SYS_close_range, 3, ~0U, 4 /* CLOSE_RANGE_CLOEXEC */);
    ::execv(argv[0], argv.data());
    SendStatus(status_pipe[1], kStatusError, errno);
    ::_exit(127);
  }
  ::close(status_pipe[1]);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  int result = 0;
  pid_t started = 0;
  int record[2];
  for (;;) {
    ssize_t n = ::read(status_pipe[0], record, sizeof(record));
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof(record))) break;
    if (record[0] == kStatusPid) started = record[1];
    if (record[0] == kStatusError) result = record[1] ? record[1] : ECHILD;
  }
  ::close(status_pipe[0]);
  if (result == 0 && started <= 0) result = ECHILD;
  if (result == 0 && pid) *pid = started;
  return result;
}

}  // namespace platform
