// Threads with message queues, the per-OS-thread current Thread, and the
// helpers around them.
#ifndef VESK_BASE_THREAD_H_
#define VESK_BASE_THREAD_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "vesk/base/messagequeue.h"

namespace vesk_base {

class Thread;

// Maps each OS thread to its Thread object. One per process, created on first
// use (which wraps the calling thread) and never destroyed.
class ThreadManager {
 public:
  static ThreadManager* Instance();

  Thread* CurrentThread();
  void SetCurrentThread(Thread* thread);
  // The current thread, or a new Thread wrapped around the calling OS thread
  // and made current.
  Thread* WrapCurrentThread();
  // Undoes WrapCurrentThread for a borrowed OS thread: when the calling
  // thread's current Thread only wraps it, that object is unwrapped and
  // deleted. Threads the library started, and the thread wrapped when the
  // manager was made (it lives as long as the process), are left alone.
  void UnwrapCurrentThread();

 private:
  ThreadManager() = default;

  Thread* main_thread_ = nullptr;  // the thread wrapped at creation
};

// Runs on a started Thread instead of the Thread's own Run.
class Runnable {
 public:
  virtual ~Runnable() = default;
  virtual void Run(Thread* thread) = 0;
};

enum ThreadPriority {
  PRIORITY_IDLE = -1,
  PRIORITY_NORMAL = 0,
  PRIORITY_ABOVE_NORMAL = 1,
  PRIORITY_HIGH = 2,
};

class Thread : public MessageQueue {
 public:
  explicit Thread(SocketServer* ss = nullptr);
  ~Thread() override;

  static Thread* Current();
  bool IsCurrent() const;

  // Fails once started. With |object| the name gets " 0x" and its address.
  bool SetName(const std::string& name, const void* object = nullptr);
  const std::string& name() const { return name_; }

  // False for an unknown value or, on a started thread, when the system
  // refuses (the stored priority then stays as it was).
  bool SetPriority(ThreadPriority priority);
  ThreadPriority priority() const { return priority_.load(); }

  // False for a wrapped or already started thread, or when no thread could be
  // created.
  bool Start(Runnable* runnable = nullptr);
  // Waits for the OS thread to end. Called on the thread itself it returns at
  // once.
  void Join();
  bool started() const { return started_.load(std::memory_order_acquire); }

  // The message loop: -1 runs until quitting (returns false) or until the
  // socket server's wait fails; otherwise returns true after |ms|.
  bool ProcessMessages(int ms);

  void SetDeleteSelfWhenDone(bool value) { delete_self_when_complete_ = value; }

  // Makes this object stand for the calling OS thread.
  bool WrapCurrentWithThreadManager(ThreadManager* manager);
  // True for an object that stands for an OS thread it did not create.
  bool IsWrapped() const { return !owned_ && started(); }
  // Gives the OS thread back: clears the current-thread slot and marks this
  // object not started, so destroying it does not wait for the thread. Call
  // on the wrapped thread itself.
  void UnwrapCurrent();

  static bool SleepMs(int ms);

  // Also completes matching pending sends, without running them.
  void Clear(MessageHandler* handler, uint32_t id = kAnyMessageId,
             MessageList* removed = nullptr) override;
  void ReceiveSends() override;

  virtual void Stop();
  virtual void Run();
  // Runs the handler on this thread and waits for it; the payload stays the
  // caller's. True when the handler ran; false when this thread is stopping
  // or its loop ended, or the send was cleared before it ran.
  virtual bool Send(MessageHandler* handler, uint32_t id = 0,
                    MessageData* data = nullptr);

 private:
  // Shared between a blocked sender and the thread serving it. Lives on the
  // sender's stack; |mutex| is held while it is completed, so the sender never
  // returns before the completing thread has let go of it.
  struct SendState {
    std::mutex mutex;
    bool ready = false;
    bool ran = false;
  };
  struct PendingSend {
    Thread* sender;
    Message message;
    SendState* state;
  };
  struct StartRecord;

  static void StartRoutine(StartRecord* record);
  static void CompleteSend(const PendingSend& send, bool ran);
  // Completes every pending send without running it. With |close| the
  // thread also refuses new sends until the next Start (its loop is over).
  void ReleasePendingSends(bool close);
  bool ApplyPriority(ThreadPriority priority);

  std::list<PendingSend> sendlist_;  // guarded by crit_
  std::atomic<bool> has_sends_{false};
  bool sends_closed_ = false;  // guarded by crit_
  std::string name_;
  std::atomic<ThreadPriority> priority_{PRIORITY_NORMAL};
  std::atomic<bool> started_{false};
  std::thread thread_;
  std::atomic<uint32_t> os_thread_id_{0};
  bool owned_ = true;
  bool delete_self_when_complete_ = false;
};

// Adopts the calling OS thread for its lifetime when that thread has no
// current Thread. Never started.
class AutoThread : public Thread {
 public:
  explicit AutoThread(SocketServer* ss = nullptr);
  ~AutoThread() override;
};

// Runs its loop inside the multithreaded COM apartment.
class ComThread : public Thread {
 public:
  explicit ComThread(SocketServer* ss = nullptr) : Thread(ss) {}
  // Its loop runs this class's Run: it ends before the object stops being
  // one.
  ~ComThread() override { Stop(); }

  void Run() override;
};

// Installs |ss| as the current thread's socket server for its lifetime.
class ScopedSocketServer {
 public:
  explicit ScopedSocketServer(SocketServer* ss);
  ~ScopedSocketServer();
  ScopedSocketServer(const ScopedSocketServer&) = delete;
  ScopedSocketServer& operator=(const ScopedSocketServer&) = delete;

 private:
  SocketServer* old_ss_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_THREAD_H_
