/*
 * Implements the kit's allocators, failure marker, version text, logger, random bytes and timer
 * manager. Log calls share one process-wide state: configuration and registration change it under
 * its mutex and then refresh an atomic level, which lets a log call give up early without locking.
 * Loggers and timer managers are filled in place, keep their state in a block from the caller's
 * allocator, and must be destructed while that allocator still exists. A timer manager returns
 * from construction once its threads are named, and its destruction stops and joins them before
 * freeing what they use.
 */
#include "platform/dez/dezkit.h"

#include <sys/random.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dez/dez.h"
#include "platform/dez/deztimer.h"
#include "platform/threads.h"

namespace platform {

namespace {

// Written to the header of a logger or timer manager on success and replaced by 0 on destruction;
// the checks below go by the state pointer instead.
constexpr uint32_t kDezKitLiveRecord = 0x4B5A4544u;  // "DEZK"
// The stand-in kit's version: 3.2.0.1.
constexpr uint32_t kDezKitVersion = 0x03020001u;
constexpr int kDezKitMaxTimerThreads = 8;

void* DezHeapAllocate(void*, size_t n) { return std::malloc(n); }
void DezHeapFree(void*, void* memory, size_t) { std::free(memory); }

const DezAllocator kDezHeapAllocator = {DezHeapAllocate, DezHeapFree, nullptr};

// Failed calls are counted too: with |fail_every| 2, calls 2, 4 and 6 return null. The atomic
// increment gives concurrent calls different numbers.
void* DezTestAllocate(void* user, size_t n) {
  DezTestAllocator* test = static_cast<DezTestAllocator*>(user);
  const int call = ++test->calls;
  if (test->fail_every > 0 && call % test->fail_every == 0) return nullptr;
  if (test->fail_at > 0 && call == test->fail_at) return nullptr;
  void* memory = std::malloc(n);
  if (memory != nullptr) {
    test->live_bytes += static_cast<int64_t>(n);
    ++test->live_blocks;
  }
  return memory;
}

void DezTestFree(void* user, void* memory, size_t n) {
  if (memory == nullptr) return;
  DezTestAllocator* test = static_cast<DezTestAllocator*>(user);
  // |n| must be the size that was allocated, or the byte balance does not come back to 0.
  test->live_bytes -= static_cast<int64_t>(n);
  --test->live_blocks;
  std::free(memory);
}

// Levels of the configuration words.
bool DezKitLevelOfWord(const std::string& word, int* level) {
  // There is no word for the debug level; "all" is the one that lets debug lines through.
  static const std::pair<const char*, int> kWords[] = {
      {"all", DEZ_LOG_DETAILED},
      {"info", DEZ_LOG_INFO},
      {"warning", DEZ_LOG_WARNING},
      {"error", DEZ_LOG_ERROR},
  };
  for (const auto& w : kWords) {
    if (word == w.first) {
      *level = w.second;
      return true;
    }
  }
  return false;
}

struct DezKitCategory {
  std::string name;
  std::string description;
};

// |mutex| guards everything here but |highest|, which is written under it and read without it.
struct DezKitLog {
  std::mutex mutex;
  std::set<DezLogger*> loggers;
  // A category's handle is its index here, so entries are appended and never removed or reordered.
  std::vector<DezKitCategory> categories;
  int level = DEZ_LOG_WARNING;
  // Keyed by name rather than handle, so a configuration can set the level of a category that is
  // registered later.
  std::map<std::string, int> category_levels;
  // Read without the lock, so that a line nobody would see costs no lock:
  // the highest level any category passes (0 while no logger listens).
  std::atomic<int> highest{0};

  // Under |mutex|.
  void UpdateHighest() {
    // Levels start at 1, so 0 turns every kit level away. With a logger listening, "warning
    // DezKitTest:info" gives 3, the larger of 2 and 3.
    int h = 0;
    if (!loggers.empty()) {
      h = level;
      for (const auto& c : category_levels) h = c.second > h ? c.second : h;
    }
    highest.store(h, std::memory_order_release);
  }

  // The caller holds |mutex|. A handle outside the list, such as -1, gets the general level, as
  // does a category without a level of its own.
  int LevelOf(int category) const {
    if (category >= 0 && static_cast<size_t>(category) < categories.size()) {
      auto it = category_levels.find(categories[category].name);
      if (it != category_levels.end()) return it->second;
    }
    return level;
  }
};

DezKitLog& DezKitLogs() {
  // Never deleted, so logging still works while static objects are being destroyed at exit.
  static DezKitLog* log = new DezKitLog();
  return *log;
}

}  // namespace

struct DezLoggerState {
  bool registered = false;
};

// Shared by the constructing thread and the manager's threads. |mutex| guards |quit| and |named|,
// and |wake| announces changes to both, so each wait tests its own condition.
struct DezTimerManagerState {
  std::mutex mutex;
  std::condition_variable wake;
  bool quit = false;
  // Threads that have taken their name: the manager is built once all of
  // them have, so the name is in /proc when the constructor returns.
  int named = 0;
  // A copy made before the threads start, because they read it to name themselves.
  std::string name;
  std::vector<std::thread> threads;
  // The first thread runs the timers.
  DezTimerQueue* queue = nullptr;
};

const DezAllocator* DezGetDefaultAllocator() { return &kDezHeapAllocator; }

void* DezAllocate(const DezAllocator* allocator, size_t n) {
  if (allocator == nullptr || allocator->allocate == nullptr) return nullptr;
  return allocator->allocate(allocator->user, n);
}

void DezRelease(const DezAllocator* allocator, void* memory, size_t n) {
  if (allocator == nullptr || allocator->free == nullptr || memory == nullptr) return;
  allocator->free(allocator->user, memory, n);
}

void DezTestAllocatorInit(DezTestAllocator* test, int fail_every) {
  test->allocator = {DezTestAllocate, DezTestFree, test};
  test->fail_every = fail_every;
  test->fail_at = 0;
  test->calls = 0;
  test->live_bytes = 0;
  test->live_blocks = 0;
}

// The live counts are kept, so blocks allocated before this call still balance when they are
// freed.
void DezTestAllocatorFailAt(DezTestAllocator* test, int n) {
  test->fail_every = 0;
  test->fail_at = n;
  test->calls = 0;
}

void DezMarkConstructionFailed(void* record) {
  // Copied as bytes, so the record's type and alignment do not matter; it must have at least four
  // bytes.
  if (record != nullptr) std::memcpy(record, &kDezConstructionFailed, sizeof(uint32_t));
}

bool DezIsConstructionFailed(const void* record) {
  // Null is not reported as a failed record, so callers that can hold null must test for it
  // themselves.
  if (record == nullptr) return false;
  uint32_t word = 0;
  std::memcpy(&word, record, sizeof(word));
  return word == kDezConstructionFailed;
}

bool DezUtilsInitialize() { return DezOsInitialize(); }
bool DezH263Initialize() { return DezOsInitialize(); }

uint32_t DezGetSdkVersion() { return kDezKitVersion; }

char* DezSdkVersionToString(uint32_t version) {
  char text[20];
  const int n = snprintf(text, sizeof(text), "%u.%u.%u.%u", (version >> 24) & 0xFF,
                         (version >> 16) & 0xFF, (version >> 8) & 0xFF, version & 0xFF);
  // Comes from malloc, not from a kit allocator, to match the free in DezFreeText.
  char* out = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (out != nullptr) std::memcpy(out, text, static_cast<size_t>(n) + 1);
  return out;
}

void DezFreeText(char* text) { std::free(text); }

bool DezLoggerConstruct(DezLogger* logger, DezLogCallback callback, void* user,
                        const DezAllocator* allocator) {
  if (logger == nullptr || callback == nullptr) return false;
  // The logger is written only after this succeeds, so a failed construction leaves its fields as
  // they were.
  void* memory = DezAllocate(allocator, sizeof(DezLoggerState));
  if (memory == nullptr) return false;
  logger->header = kDezKitLiveRecord;
  logger->callback = callback;
  logger->user = user;
  logger->allocator = allocator;
  logger->state = new (memory) DezLoggerState();
  return true;
}

void DezLoggerDestruct(DezLogger* logger) {
  if (logger == nullptr || logger->state == nullptr) return;
  // Must come before the state is released: it writes to the state, and its lock waits for a log
  // call that may be using this logger.
  DezLogUnregisterLogger(logger);
  logger->state->~DezLoggerState();
  DezRelease(logger->allocator, logger->state, sizeof(DezLoggerState));
  // Makes a second destruction do nothing.
  logger->state = nullptr;
  logger->header = 0;
}

bool DezLogRegisterLogger(DezLogger* logger) {
  if (logger == nullptr || logger->state == nullptr) return false;
  DezKitLog& log = DezKitLogs();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.loggers.insert(logger);
  log.UpdateHighest();
  logger->state->registered = true;
  return true;
}

void DezLogUnregisterLogger(DezLogger* logger) {
  if (logger == nullptr || logger->state == nullptr) return;
  DezKitLog& log = DezKitLogs();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.loggers.erase(logger);
  log.UpdateHighest();
  logger->state->registered = false;
}

bool DezLogConfigure(const char* text) {
  if (text == nullptr) return false;
  // Everything is parsed into locals first, so a bad word returns before the shared configuration
  // is touched.
  int level = DEZ_LOG_WARNING;
  bool level_given = false;
  std::map<std::string, int> category_levels;
  std::istringstream words(text);
  std::string word;
  bool first = true;
  while (words >> word) {
    const size_t colon = word.find(':');
    if (colon == std::string::npos) {
      // A leading level word; other words belong to other filters.
      if (first && DezKitLevelOfWord(word, &level)) level_given = true;
    } else {
      int category_level = 0;
      // The split is at the first colon: "a:b:info" looks up "b:info" and fails, and so does a
      // word with nothing before the colon.
      if (colon == 0 || !DezKitLevelOfWord(word.substr(colon + 1), &category_level)) {
        return false;
      }
      category_levels[word.substr(0, colon)] = category_level;
    }
    // Cleared by any word, so in "Cat:info error" the second word is not taken as the general
    // level.
    first = false;
  }
  DezKitLog& log = DezKitLogs();
  std::lock_guard<std::mutex> lock(log.mutex);
  // Without a level word the general level goes back to warning instead of keeping its former
  // value; an empty text therefore resets the whole configuration.
  log.level = level_given ? level : DEZ_LOG_WARNING;
  log.category_levels.swap(category_levels);
  log.UpdateHighest();
  return true;
}

bool DezLogRegisterCategory(int* handle, const char* name, const char* description) {
  if (handle == nullptr || name == nullptr || name[0] == '\0') return false;
  DezKitLog& log = DezKitLogs();
  std::lock_guard<std::mutex> lock(log.mutex);
  // A handle that is already set is only checked for range; |name| is not compared with the
  // category it stands for.
  if (*handle != -1) {
    return *handle >= 0 && static_cast<size_t>(*handle) < log.categories.size();
  }
  // A name registered before gives back its existing index and keeps its first description.
  for (size_t i = 0; i < log.categories.size(); ++i) {
    if (log.categories[i].name == name) {
      *handle = static_cast<int>(i);
      return true;
    }
  }
  log.categories.push_back({name, description ? description : ""});
  *handle = static_cast<int>(log.categories.size() - 1);
  return true;
}

bool DezLogGetCategoryDescription(const char* name, std::string* description) {
  if (name == nullptr || description == nullptr) return false;
  DezKitLog& log = DezKitLogs();
  std::lock_guard<std::mutex> lock(log.mutex);
  for (const DezKitCategory& c : log.categories) {
    if (c.name == name) {
      *description = c.description;
      return true;
    }
  }
  return false;
}

bool DezLogIsEnabled(int category, int level) {
  DezKitLog& log = DezKitLogs();
  // Pairs with the release store in UpdateHighest. Passing here is not enough, since |highest|
  // covers all categories; the locked test decides for this one.
  if (level > log.highest.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(log.mutex);
  return !log.loggers.empty() && level <= log.LevelOf(category);
}

void DezLog(int category, int level, const char* format, ...) {
  if (format == nullptr || !DezLogIsEnabled(category, level)) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  // Formatted before the lock is taken; longer lines are cut to 1023 characters.
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  DezKitLog& log = DezKitLogs();
  // Loggers are called under the lock, so that none is called once its
  // unregistration has returned.
  std::lock_guard<std::mutex> lock(log.mutex);
  // Tested again because the lock was let go after DezLogIsEnabled, and the configuration or the
  // loggers may have changed since.
  if (log.loggers.empty() || level > log.LevelOf(category)) return;
  const bool known = category >= 0 && static_cast<size_t>(category) < log.categories.size();
  // The record points into this stack frame and the category list, so a logger that keeps the text
  // must copy it during the call.
  const DezLogRecord record = {level, known ? log.categories[category].name.c_str() : "", known,
                               text};
  // The mutex is not recursive: a callback that registers, unregisters or configures would lock it
  // a second time.
  for (DezLogger* logger : log.loggers) logger->callback(logger->user, &record);
}

bool DezRandomBytes(void* out, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(out);
  while (n > 0) {
    // getrandom may deliver fewer bytes than asked, hence the loop. On failure |out| may already
    // be partly filled and must not be used.
    const ssize_t got = getrandom(p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

int DezThreadGetMinPriority() { return -3; }
int DezThreadGetMaxPriority() { return 3; }

bool DezTimerManagerConstruct(DezTimerManager* manager, const char* name, int threads, int priority,
                              const DezAllocator* allocator) {
  if (manager == nullptr || name == nullptr || threads < 1 || threads > kDezKitMaxTimerThreads ||
      priority < DezThreadGetMinPriority() || priority > DezThreadGetMaxPriority()) {
    return false;
  }
  void* memory = DezAllocate(allocator, sizeof(DezTimerManagerState));
  if (memory == nullptr) return false;
  DezTimerManagerState* state = new (memory) DezTimerManagerState();
  state->name = name;
  state->queue = DezTimerQueueCreate(allocator);
  if (state->queue == nullptr) {
    // Built with placement new, so it is destructed by hand before its memory goes back.
    state->~DezTimerManagerState();
    DezRelease(allocator, memory, sizeof(DezTimerManagerState));
    return false;
  }
  try {
    for (int i = 0; i < threads; ++i) {
      // The threads hold a bare pointer to the state, which is why both ways of ending join them
      // before freeing it.
      state->threads.emplace_back([state, i] {
        SetCurrentThreadName(state->name);
        std::unique_lock<std::mutex> lock(state->mutex);
        ++state->named;
        state->wake.notify_all();
        if (i == 0) {
          // The queue runs without the mutex; holding it would block the other threads and the
          // constructor's wait below.
          lock.unlock();
          DezTimerQueueRun(state->queue);
          return;
        }
        state->wake.wait(lock, [state] { return state->quit; });
      });
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    state->wake.wait(lock, [state, threads] { return state->named == threads; });
  } catch (const std::system_error&) {
    {
      // A thread could not be started. Those already running are told to stop and joined first,
      // since they use the queue and the state.
      std::lock_guard<std::mutex> lock(state->mutex);
      state->quit = true;
    }
    state->wake.notify_all();
    DezTimerQueueQuit(state->queue);
    for (std::thread& t : state->threads) t.join();
    DezTimerQueueDestroy(state->queue, allocator);
    state->~DezTimerManagerState();
    DezRelease(allocator, memory, sizeof(DezTimerManagerState));
    return false;
  }
  manager->header = kDezKitLiveRecord;
  manager->allocator = allocator;
  manager->state = state;
  return true;
}

void DezTimerManagerDestruct(DezTimerManager* manager) {
  if (manager == nullptr || manager->state == nullptr) return;
  DezTimerManagerState* state = manager->state;
  {
    // Set under the mutex so that a thread between testing |quit| and going to sleep cannot miss
    // the wake-up.
    std::lock_guard<std::mutex> lock(state->mutex);
    state->quit = true;
  }
  state->wake.notify_all();
  // The first thread is in the queue, not waiting on |wake|, so it needs its own stop.
  DezTimerQueueQuit(state->queue);
  // Must not be reached from one of these threads, which would then join itself.
  for (std::thread& t : state->threads) t.join();
  DezTimerQueueDestroy(state->queue, manager->allocator);
  state->~DezTimerManagerState();
  DezRelease(manager->allocator, state, sizeof(DezTimerManagerState));
  manager->state = nullptr;
  manager->header = 0;
}

DezTimerQueue* DezTimerManagerGetQueue(const DezTimerManager* manager) {
  if (manager == nullptr || manager->state == nullptr) return nullptr;
  // The queue still belongs to the manager and is gone once the manager is destructed.
  return manager->state->queue;
}

int DezTimerManagerThreadCount(const DezTimerManager* manager) {
  if (manager == nullptr || manager->state == nullptr) return 0;
  return static_cast<int>(manager->state->threads.size());
}

}  // namespace platform
