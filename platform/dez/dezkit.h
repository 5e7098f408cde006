// The video-conferencing kit's common services as the video engine over the
// kit starts them: allocators, module start-up, the version, the logger with
// its categories, thread priorities and the timer manager with its thread.
//
// Kit records are built in place: a construct operation fills a record the
// caller provides and answers whether it succeeded; a failed record is
// marked with kDezConstructionFailed (platform/dez/dez.h) by its owner and freed,
// never destructed. Everything a record owns comes from its allocator.
//
// Log configuration text: an optional level word ("all", "info", "warning"
// or "error"), then words "Category:level" that set one category's level;
// any other word (without a colon) is left to other parts of the program.
// An unknown level word makes the whole text fail, and the configuration in
// force stays as it was.
#ifndef PLATFORM_DEZ_DEZKIT_H_
#define PLATFORM_DEZ_DEZKIT_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Allocate |n| bytes (null when there is no memory) and free |n| bytes.
struct DezAllocator {
  void* (*allocate)(void* user, size_t n);
  void (*free)(void* user, void* memory, size_t n);
  void* user;
};

// The process-wide allocator over the C heap.
const DezAllocator* DezGetDefaultAllocator();
// Null for a missing allocator or no memory.
void* DezAllocate(const DezAllocator* allocator, size_t n);
void DezRelease(const DezAllocator* allocator, void* memory, size_t n);

// An allocator for tests: every |fail_every|-th allocation fails (0: none),
// and so does the |fail_at|-th one (0: none); it counts what is still
// allocated.
struct DezTestAllocator {
  DezAllocator allocator;
  int fail_every = 0;
  int fail_at = 0;
  std::atomic<int> calls{0};
  std::atomic<int64_t> live_bytes{0};
  std::atomic<int> live_blocks{0};
};
void DezTestAllocatorInit(DezTestAllocator* test, int fail_every);
// From now on only the |n|-th allocation fails (counting restarts; 0: none).
void DezTestAllocatorFailAt(DezTestAllocator* test, int n);

// Writes the failure marker into a record's first word; true when a
// record's first word holds it.
void DezMarkConstructionFailed(void* record);
bool DezIsConstructionFailed(const void* record);

// Module start-up; each may run any number of times.
bool DezUtilsInitialize();
bool DezH263Initialize();

// The kit's version: one byte per component, the most significant first.
uint32_t DezGetSdkVersion();
// "a.b.c.d" from the most significant byte on; freed with DezFreeText.
// Null when there is no memory.
char* DezSdkVersionToString(uint32_t version);
void DezFreeText(char* text);

// Kit log levels.
enum DezLogLevel {
  DEZ_LOG_ERROR = 1,
  DEZ_LOG_WARNING = 2,
  DEZ_LOG_INFO = 3,
  DEZ_LOG_DEBUG = 4,
  DEZ_LOG_DETAILED = 5,
};

// What a registered logger receives for every line that passes the
// configuration: |category| is the category's name ("" when the line has
// none) and |category_enabled| whether it names a registered category.
struct DezLogRecord {
  int level;
  const char* category;
  bool category_enabled;
  const char* text;
};
typedef void (*DezLogCallback)(void* user, const DezLogRecord* record);

struct DezLoggerState;
struct DezLogger {
  uint32_t header;
  DezLogCallback callback;
  void* user;
  const DezAllocator* allocator;
  DezLoggerState* state;
};

bool DezLoggerConstruct(DezLogger* logger, DezLogCallback callback, void* user,
                        const DezAllocator* allocator);
// Unregisters it first.
void DezLoggerDestruct(DezLogger* logger);
// A logger is called only while registered; registering twice is harmless.
bool DezLogRegisterLogger(DezLogger* logger);
void DezLogUnregisterLogger(DezLogger* logger);
bool DezLogConfigure(const char* text);

// Registers a category while |*handle| is unset (-1); true when |*handle|
// names a category afterwards.
bool DezLogRegisterCategory(int* handle, const char* name, const char* description);
// The description a category was registered with; false when no category of
// that name is registered.
bool DezLogGetCategoryDescription(const char* name, std::string* description);
// Whether a line of |level| in |category| (-1: none) would pass.
bool DezLogIsEnabled(int category, int level);
void DezLog(int category, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// |n| bytes from the kit's random source (for key material); false when
// it cannot give them.
bool DezRandomBytes(void* out, size_t n);

// Thread priorities of the kit: -3 to 3.
int DezThreadGetMinPriority();
int DezThreadGetMaxPriority();

// A timer manager and its threads (named after the manager); destruction
// stops and joins them.
struct DezTimerManagerState;
struct DezTimerManager {
  uint32_t header;
  const DezAllocator* allocator;
  DezTimerManagerState* state;
};
// False for a missing name, a thread count outside 1..8 or a priority
// outside the kit's range, no memory or no thread.
bool DezTimerManagerConstruct(DezTimerManager* manager, const char* name, int threads, int priority,
                              const DezAllocator* allocator);
void DezTimerManagerDestruct(DezTimerManager* manager);
// Threads the manager runs (0 for a failed or destructed one).
int DezTimerManagerThreadCount(const DezTimerManager* manager);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZKIT_H_
