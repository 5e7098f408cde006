#include "platform/threads.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>

namespace platform {

namespace {

// pthread names hold 15 bytes plus the terminator.
constexpr size_t kMaxThreadNameBytes = 15;

std::atomic<int32_t> g_com_init_result{0};

}  // namespace

uint32_t CurrentThreadId() {
  return static_cast<uint32_t>(::syscall(SYS_gettid));
}

void SetCurrentThreadName(const std::string& name) {
  size_t len = name.size() < kMaxThreadNameBytes ? name.size()
                                                 : kMaxThreadNameBytes;
  // Do not cut a UTF-8 sequence: back up over continuation bytes.
  if (len < name.size()) {
    while (len > 0 && (static_cast<unsigned char>(name[len]) & 0xC0) == 0x80)
      --len;
  }
  std::string cut = name.substr(0, len);
  pthread_setname_np(pthread_self(), cut.c_str());
}

std::string CurrentThreadName() {
  char buf[kMaxThreadNameBytes + 1] = {0};
  if (pthread_getname_np(pthread_self(), buf, sizeof(buf)) != 0) return "";
  return buf;
}

int NiceForPriority(ThreadPriority priority) {
  switch (priority) {
    case ThreadPriority::kIdle:
      return 19;
    case ThreadPriority::kNormal:
      return 0;
    case ThreadPriority::kAboveNormal:
      return -5;
    case ThreadPriority::kHigh:
      return -10;
  }
  return 0;
}

bool SetThreadPriority(uint32_t tid, ThreadPriority priority) {
  return SetThreadNice(tid, NiceForPriority(priority));
}

bool SetThreadNice(uint32_t tid, int nice) {
  // 0 would mean the calling thread to the system, never what is meant here.
  if (tid == 0) return false;
  // On Linux a nice value set on a thread id applies to that thread alone.
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

int ThreadNice(uint32_t tid) {
  errno = 0;
  int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (nice == -1 && errno != 0) return 0;
  return nice;
}

int32_t ComInitializeMultithreaded() {
  return g_com_init_result.load(std::memory_order_relaxed);
}

void ComUninitialize() {}

void SetComInitializeResultForTesting(int32_t hr) {
  g_com_init_result.store(hr, std::memory_order_relaxed);
}

int ProcessThreadsNamed(const std::string& name) {
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string text;
    if (std::getline(comm, text) && text == name) ++count;
  }
  closedir(dir);
  return count;
}

}  // namespace platform
