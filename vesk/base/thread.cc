#include "vesk/base/thread.h"

#include <cinttypes>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <system_error>

#include "platform/threads.h"
#include "vesk/base/logging.h"
#include "vesk/base/socketserver.h"
#include "vesk/base/timeutils.h"

namespace vesk_base {

namespace {

// The current Thread of each OS thread.
thread_local Thread* g_current_thread = nullptr;

platform::ThreadPriority ToPlatform(ThreadPriority priority) {
  switch (priority) {
    case PRIORITY_IDLE:
      return platform::ThreadPriority::kIdle;
    case PRIORITY_ABOVE_NORMAL:
      return platform::ThreadPriority::kAboveNormal;
    case PRIORITY_HIGH:
      return platform::ThreadPriority::kHigh;
    case PRIORITY_NORMAL:
      break;
  }
  return platform::ThreadPriority::kNormal;
}

}  // namespace

// ---------------------------------------------------------------------------
// ThreadManager

ThreadManager* ThreadManager::Instance() {
  // The first caller's thread (normally the main thread) is wrapped. The
  // wrapped Thread lives as long as the process, like the manager.
  static ThreadManager* const instance = [] {
    ThreadManager* manager = new ThreadManager();
    manager->main_thread_ = manager->WrapCurrentThread();
    return manager;
  }();
  return instance;
}

Thread* ThreadManager::CurrentThread() { return g_current_thread; }

void ThreadManager::SetCurrentThread(Thread* thread) {
  g_current_thread = thread;
}

Thread* ThreadManager::WrapCurrentThread() {
  Thread* result = CurrentThread();
  if (!result) {
    result = new Thread();
    result->WrapCurrentWithThreadManager(this);
  }
  return result;
}

void ThreadManager::UnwrapCurrentThread() {
  Thread* current = CurrentThread();
  // The thread the manager wrapped when it was made stays wrapped: that
  // object lives as long as the process, and code that took it as the main
  // thread would otherwise hold a freed one.
  if (!current || !current->IsWrapped() || current == main_thread_) return;
  current->UnwrapCurrent();
  delete current;
}

// ---------------------------------------------------------------------------
// Thread

// Lives on the stack of Start, which waits until the new thread has taken
// what it needs; the two sides hand over in two steps so that Start has
// stored the std::thread before the new thread can get as far as detaching
// it, and the new thread has its id and priority before Start returns.
struct Thread::StartRecord {
  Thread* thread;
  Runnable* runnable;
  std::mutex mutex;
  std::condition_variable cv;
  bool go = false;
  bool ready = false;
};

Thread::Thread(SocketServer* ss) : MessageQueue(ss) { SetName("Thread", this); }

Thread::~Thread() {
  Stop();
  // Leave the registry before this object's own parts go away.
  Unregister();
  if (active()) Clear(nullptr, kAnyMessageId, nullptr);
  if (g_current_thread == this) g_current_thread = nullptr;
}

Thread* Thread::Current() { return ThreadManager::Instance()->CurrentThread(); }

bool Thread::IsCurrent() const {
  return ThreadManager::Instance()->CurrentThread() == this;
}

bool Thread::SetName(const std::string& name, const void* object) {
  if (started()) return false;
  name_ = name;
  if (object) {
    // Full pointer width: 16 digits on this 64-bit platform. Eight digits in
    // a 16-byte buffer, as on a 32-bit system, would cut the address short.
    char buf[2 * sizeof(uintptr_t) + 8];
    std::snprintf(buf, sizeof(buf), " 0x%0*" PRIXPTR,
                  static_cast<int>(2 * sizeof(uintptr_t)),
                  reinterpret_cast<uintptr_t>(object));
    name_ += buf;
  }
  return true;
}

bool Thread::ApplyPriority(ThreadPriority priority) {
  return platform::SetThreadPriority(os_thread_id_.load(),
                                     ToPlatform(priority));
}

bool Thread::SetPriority(ThreadPriority priority) {
  if (priority < PRIORITY_IDLE || priority > PRIORITY_HIGH) return false;
  if (started() && !ApplyPriority(priority)) return false;
  priority_.store(priority);
  return true;
}

bool Thread::Start(Runnable* runnable) {
  if (!owned_ || started()) return false;
  // The manager (and the wrapped main thread) must exist before the new
  // thread asks for it.
  ThreadManager::Instance();
  {
    CritScope cs(&crit_);
    sends_closed_ = false;
  }

  StartRecord record;
  record.thread = this;
  record.runnable = runnable;
  // Set before the thread exists: a self-deleting thread may finish at once.
  started_.store(true, std::memory_order_release);
  try {
    thread_ = std::thread(&Thread::StartRoutine, &record);
  } catch (const std::system_error&) {
    started_.store(false, std::memory_order_release);
    return false;
  }
  std::unique_lock<std::mutex> lock(record.mutex);
  record.go = true;
  record.cv.notify_all();
  record.cv.wait(lock, [&record] { return record.ready; });
  return true;
}

void Thread::StartRoutine(StartRecord* record) {
  Thread* thread = record->thread;
  Runnable* runnable = record->runnable;
  {
    std::unique_lock<std::mutex> lock(record->mutex);
    record->cv.wait(lock, [record] { return record->go; });
  }
  ThreadManager::Instance()->SetCurrentThread(thread);
  thread->os_thread_id_.store(platform::CurrentThreadId());
  ThreadPriority priority = thread->priority_.load();
  // Raised before any of the thread's own work runs; a refusal is ignored.
  if (priority != PRIORITY_NORMAL) thread->ApplyPriority(priority);
  platform::SetCurrentThreadName(thread->name_);
  {
    std::lock_guard<std::mutex> lock(record->mutex);
    record->ready = true;
    record->cv.notify_all();
  }
  // |record| is gone from here on.

  if (runnable)
    runnable->Run(thread);
  else
    thread->Run();

  // Nobody serves sends once the loop is over: a sender left on the list
  // would wait for ever, so blocked senders go, their handlers not run.
  thread->ReleasePendingSends(true);
  ThreadManager::Instance()->SetCurrentThread(nullptr);
  if (thread->delete_self_when_complete_) {
    thread->started_.store(false, std::memory_order_release);
    thread->thread_.detach();
    delete thread;
  }
}

void Thread::Join() {
  if (!started()) return;
  const bool self = owned_ ? thread_.get_id() == std::this_thread::get_id()
                           : os_thread_id_.load() == platform::CurrentThreadId();
  if (self) {
    LOG(LS_WARNING) << "Thread " << name_
                    << " asked to join itself; not waiting";
    return;
  }
  if (!owned_) {
    // An adopted OS thread was not created by us and cannot be waited for.
    LOG(LS_WARNING) << "Thread " << name_
                    << " is an adopted thread; not waiting for it";
    return;
  }
  if (thread_.joinable()) thread_.join();
  started_.store(false, std::memory_order_release);
}

void Thread::Stop() {
  Quit();
  Join();
}

void Thread::Run() { ProcessMessages(-1); }

bool Thread::ProcessMessages(int ms) {
  const uint32_t end = ms == -1 ? 0 : TimeAfter(ms);
  int next = ms;
  while (true) {
    Message msg;
    if (!Get(&msg, next)) {
      if (!IsQuitting()) return true;
      // Sends that arrived after the last pass would never be served.
      ReleasePendingSends(false);
      return false;
    }
    Dispatch(&msg);
    if (ms != -1) {
      next = TimeDiff(end, Time());
      if (next < 0) return true;
    }
  }
}

bool Thread::WrapCurrentWithThreadManager(ThreadManager* manager) {
  if (started()) return false;
  // The calling thread is known by its id on this platform: no handle is
  // opened, so there is no failure to report and Join never waits for it.
  os_thread_id_.store(platform::CurrentThreadId());
  owned_ = false;
  started_.store(true, std::memory_order_release);
  manager->SetCurrentThread(this);
  return true;
}

void Thread::UnwrapCurrent() {
  if (g_current_thread == this) g_current_thread = nullptr;
  // Wrapping opens no handle here, so there is nothing to close.
  os_thread_id_.store(0);
  started_.store(false, std::memory_order_release);
}

bool Thread::SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return true;
}

void Thread::CompleteSend(const PendingSend& send, bool ran) {
  std::lock_guard<std::mutex> lock(send.state->mutex);
  send.state->ran = ran;
  send.state->ready = true;
  // Woken under the state's mutex: the sender cannot see |ready| and go away
  // (with its socket server) before this returns.
  send.sender->WakeUp();
}

bool Thread::Send(MessageHandler* handler, uint32_t id, MessageData* data) {
  if (IsQuitting()) return false;

  Message msg;
  msg.handler = handler;
  msg.id = id;
  msg.data = data;
  if (IsCurrent()) {
    handler->OnMessage(&msg);
    return true;
  }

  // A caller without a Thread gets a temporary one to wait in.
  std::unique_ptr<AutoThread> temporary;
  Thread* sender = ThreadManager::Instance()->CurrentThread();
  if (!sender) {
    temporary = std::make_unique<AutoThread>();
    sender = temporary.get();
  }

  SendState state;
  EnsureActive();
  {
    CritScope cs(&crit_);
    // Checked again under the lock that ReleasePendingSends takes, so a send
    // is either queued before the loop lets senders go or refused here.
    if (IsQuitting() || sends_closed_) return false;
    sendlist_.push_back(PendingSend{sender, msg, &state});
    has_sends_.store(true);
  }
  WakeUp();

  bool waited = false;
  while (true) {
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      if (state.ready) break;
    }
    // Serve sends addressed to us meanwhile, so mutual sends cannot block.
    sender->ReceiveSends();
    sender->socketserver()->Wait(-1, false);
    waited = true;
  }
  // The waits may have eaten wake-ups meant for messages posted to us.
  if (waited) sender->socketserver()->WakeUp();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.ran;
}

void Thread::ReceiveSends() {
  if (!has_sends_.load()) return;
  crit_.Enter();
  while (!sendlist_.empty()) {
    PendingSend send = sendlist_.front();
    sendlist_.pop_front();
    crit_.Leave();
    send.message.handler->OnMessage(&send.message);
    crit_.Enter();
    CompleteSend(send, true);
  }
  has_sends_.store(false);
  crit_.Leave();
}

void Thread::ReleasePendingSends(bool close) {
  CritScope cs(&crit_);
  if (close) sends_closed_ = true;
  for (const PendingSend& send : sendlist_) CompleteSend(send, false);
  sendlist_.clear();
  has_sends_.store(false);
}

void Thread::Clear(MessageHandler* handler, uint32_t id,
                   MessageList* removed) {
  {
    CritScope cs(&crit_);
    for (auto it = sendlist_.begin(); it != sendlist_.end();) {
      if (it->message.Match(handler, id)) {
        // A sent payload belongs to its sender: handed back, never deleted.
        if (removed) removed->push_back(it->message);
        CompleteSend(*it, false);
        it = sendlist_.erase(it);
      } else {
        ++it;
      }
    }
  }
  MessageQueue::Clear(handler, id, removed);
}

// ---------------------------------------------------------------------------
// AutoThread

AutoThread::AutoThread(SocketServer* ss) : Thread(ss) {
  ThreadManager* manager = ThreadManager::Instance();
  if (!manager->CurrentThread()) manager->SetCurrentThread(this);
}

AutoThread::~AutoThread() {
  Stop();
  ThreadManager* manager = ThreadManager::Instance();
  if (manager->CurrentThread() == this) manager->SetCurrentThread(nullptr);
}

// ---------------------------------------------------------------------------
// ComThread

void ComThread::Run() {
  int32_t hr = platform::ComInitializeMultithreaded();
  if (hr < 0) {
    LOG(LS_ERROR) << "CoInitialize failed, hr=" << hr;
    return;
  }
  ProcessMessages(-1);
  platform::ComUninitialize();
}

// ---------------------------------------------------------------------------
// ScopedSocketServer

ScopedSocketServer::ScopedSocketServer(SocketServer* ss) {
  Thread* current = Thread::Current();
  old_ss_ = current->socketserver();
  current->set_socketserver(ss);
}

ScopedSocketServer::~ScopedSocketServer() {
  Thread::Current()->set_socketserver(old_ss_);
}

}  // namespace vesk_base
