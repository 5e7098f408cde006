/*
 * Counts the channels on each browser thread in one shared map guarded by a mutex, and swaps the
 * thread's socket server on the first acquire and back on the last release. Each
 * AcquireBrowserThread needs one ReleaseBrowserThread, made on the same thread if a wrapped Thread
 * is to be removed.
 */
#include "vesk/vernostin/plugin/common/browserthreadregistry.h"

#include <map>
#include <mutex>

#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/base/win32socketserver.h"

namespace ostin {

namespace {

struct BrowserThreadEntry {
  int count = 0;
  bool wrapped = false;  // the plugin wrapped the thread in a Thread
  vesk_base::Win32SocketServer* server = nullptr;
  // What the thread used before ours, put back on the last release.
  vesk_base::SocketServer* previous = nullptr;
};

// Allocated once and never deleted, like the map below, so no destructor runs at exit while a late
// release could still need them.
std::mutex& RegistryMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::map<vesk_base::Thread*, BrowserThreadEntry>& Entries() {
  static auto* entries = new std::map<vesk_base::Thread*, BrowserThreadEntry>;
  return *entries;
}

}  // namespace

vesk_base::Thread* BrowserThreadRegistry::AcquireBrowserThread() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  vesk_base::ThreadManager* manager = vesk_base::ThreadManager::Instance();
  vesk_base::Thread* thread = manager->CurrentThread();
  bool wrapped = false;
  if (!thread) {
    thread = manager->WrapCurrentThread();
    wrapped = true;
  }
  BrowserThreadEntry& entry = Entries()[thread];
  // Only ever set, not overwritten with false: a second acquire finds the Thread made by the first
  // and would otherwise lose the fact that it was wrapped here.
  if (wrapped) entry.wrapped = true;
  if (entry.count <= 0) {
    entry.previous = thread->socketserver();
    entry.server = new vesk_base::Win32SocketServer(thread);
    thread->set_socketserver(entry.server);
    entry.count = 1;
  } else {
    ++entry.count;
  }
  return thread;
}

void BrowserThreadRegistry::ReleaseBrowserThread(vesk_base::Thread** thread) {
  if (!thread || !*thread) return;
  // The caller's pointer is cleared before the lookup, so a second call with the same variable
  // returns at once and cannot lower the count twice.
  vesk_base::Thread* target = *thread;
  *thread = nullptr;

  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = Entries().find(target);
  if (it == Entries().end() || it->second.count <= 0) {
    LOG(LS_ERROR) << "Released a browser thread that was not acquired.";
    return;
  }
  BrowserThreadEntry& entry = it->second;
  if (--entry.count > 0) return;

  // The queue goes back to the server it had before it became a browser
  // thread; only then is ours deleted.
  if (target->socketserver() == entry.server) {
    target->set_socketserver(entry.previous);
  }
  delete entry.server;
  // Copied because erase destroys the entry that the reference names.
  const bool wrapped = entry.wrapped;
  Entries().erase(it);
  if (wrapped) {
    if (target->IsCurrent()) {
      vesk_base::ThreadManager::Instance()->UnwrapCurrentThread();
    } else {
      LOG(LS_ERROR) << "Can't clear the TLS for browser thread because it "
                       "isn't the current thread.";
    }
  }
}

int BrowserThreadRegistry::ChannelCount(vesk_base::Thread* thread) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = Entries().find(thread);
  return it == Entries().end() ? 0 : it->second.count;
}

}  // namespace ostin
