// OS threads: ids, names, priorities and the COM start-up stand-in.
#ifndef PLATFORM_THREADS_H_
#define PLATFORM_THREADS_H_

#include <cstdint>
#include <string>

namespace platform {

// The calling thread's kernel id.
uint32_t CurrentThreadId();

// Names the calling thread for debuggers and process listings. The system
// keeps at most 15 bytes; longer names are cut (never inside a UTF-8
// sequence).
void SetCurrentThreadName(const std::string& name);
// The calling thread's name as the system holds it.
std::string CurrentThreadName();
// How many threads of this process have that name now (-1 when the
// system's thread list cannot be read).
int ProcessThreadsNamed(const std::string& name);

enum class ThreadPriority { kIdle, kNormal, kAboveNormal, kHigh };

// The nice value a priority maps to: idle 19, normal 0, above -5, high -10.
int NiceForPriority(ThreadPriority priority);
// Applies |priority| to the thread with kernel id |tid|. False when the
// system refuses (for example raising it without the privilege) or |tid| is 0.
bool SetThreadPriority(uint32_t tid, ThreadPriority priority);
// Sets the nice value of thread |tid| directly. Same failures as above.
bool SetThreadNice(uint32_t tid, int nice);
// The nice value of thread |tid|, or 0 when it cannot be read.
int ThreadNice(uint32_t tid);

// Stand-in for entering the multithreaded COM apartment: there is no COM on
// this platform, so it succeeds (returns 0) unless a test set a failure.
int32_t ComInitializeMultithreaded();
void ComUninitialize();
// Test switch: the result the next ComInitializeMultithreaded calls return
// (0 restores success).
void SetComInitializeResultForTesting(int32_t hr);

}  // namespace platform

#endif  // PLATFORM_THREADS_H_
