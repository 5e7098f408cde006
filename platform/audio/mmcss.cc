/*
 * Offers the multimedia class scheduler as a table of three functions that work on thread nice
 * values. Joining records the calling thread's id and nice value and hands out a pointer to that
 * record; setting a priority changes the nice value, and reverting puts the recorded one back.
 * Atomic switches force the failure paths, and the last error is kept per thread.
 */
#include "platform/audio/mmcss.h"

#include <atomic>
#include <cstring>

#include "platform/threads.h"

namespace platform {

namespace {

std::atomic<bool> g_mmcss_missing{false};
std::atomic<bool> g_mmcss_fail{false};
std::atomic<bool> g_mmcss_free_fails{false};
thread_local uint32_t t_mmcss_error = 0;

// What a task handle stands for: the thread and its nice value before.
struct MmcssTask {
  uint32_t tid;
  int oldNice;
};
// Handed out by address, so a handle is good only while the thread that joined is alive.
thread_local MmcssTask t_mmcss_task = {0, 0};

constexpr uint32_t kMmcssErrorInvalidParameter = 87;
constexpr uint32_t kMmcssErrorInvalidTask = 1550;

MmcssHandle MmcssSetCharacteristics(const char* task, uint32_t* taskIndex) {
  if (g_mmcss_fail || task == nullptr || taskIndex == nullptr) {
    t_mmcss_error = g_mmcss_fail ? kMmcssErrorInvalidTask
                                 : kMmcssErrorInvalidParameter;
    return nullptr;
  }
  t_mmcss_task.tid = CurrentThreadId();
  t_mmcss_task.oldNice = ThreadNice(t_mmcss_task.tid);
  // Every task index names the calling thread's task.
  *taskIndex = 1;
  return &t_mmcss_task;
}

int32_t MmcssSetPriority(MmcssHandle handle, int priority) {
  if (g_mmcss_fail || handle == nullptr) {
    t_mmcss_error = kMmcssErrorInvalidParameter;
    return 0;
  }
  MmcssTask* task = static_cast<MmcssTask*>(handle);
  // A lower nice value means a higher priority. If -20 or -10 is refused, -5 is tried, and that
  // result is ignored too, so the call still answers 1.
  const int nice = priority >= kAvrtPriorityCritical ? -20
                   : priority == kAvrtPriorityHigh    ? -10
                   : priority == kAvrtPriorityNormal  ? 0
                                                      : 5;
  // Best effort: without the privilege the thread keeps its priority.
  if (!SetThreadNice(task->tid, nice) && nice < 0)
    SetThreadNice(task->tid, -5);
  return 1;
}

// Does not look at the failure switch, so a thread that joined earlier can still be put back.
int32_t MmcssRevert(MmcssHandle handle) {
  if (handle == nullptr) {
    t_mmcss_error = kMmcssErrorInvalidParameter;
    return 0;
  }
  MmcssTask* task = static_cast<MmcssTask*>(handle);
  SetThreadNice(task->tid, task->oldNice);
  return 1;
}

// Filled by position: the order must follow the fields of MmcssEntryPoints, revert first.
const MmcssEntryPoints kMmcssEntryPoints = {MmcssRevert,
                                            MmcssSetCharacteristics,
                                            MmcssSetPriority};

}  // namespace

const MmcssEntryPoints* LoadMmcss() {
  return g_mmcss_missing ? nullptr : &kMmcssEntryPoints;
}

bool FreeMmcss(const MmcssEntryPoints* entry_points) {
  return entry_points != nullptr && !g_mmcss_free_fails;
}

uint32_t MmcssLastError() { return t_mmcss_error; }

void SetMmcssMissingForTesting(bool missing) { g_mmcss_missing = missing; }
void SetMmcssCallsFailForTesting(bool fail) { g_mmcss_fail = fail; }
void SetMmcssFreeFailsForTesting(bool fail) { g_mmcss_free_fails = fail; }

}  // namespace platform
