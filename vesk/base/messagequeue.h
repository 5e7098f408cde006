// Per-thread message queue bound to a socket server, and the process-wide
// registry of active queues.
#ifndef VESK_BASE_MESSAGEQUEUE_H_
#define VESK_BASE_MESSAGEQUEUE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "vesk/base/criticalsection.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"

namespace vesk_base {

class MessageQueue;
class SocketServer;

// Registry of every queue that has ever received a post, so that a handler
// being destroyed can remove its messages everywhere. One instance for the
// process; it is created on first use and never destroyed, so it can be used
// safely from any thread at any time.
class MessageQueueManager {
 public:
  static MessageQueueManager* Instance();

  // Adding a queue that is already registered does nothing.
  void Add(MessageQueue* queue);
  void Remove(MessageQueue* queue);
  // Clears the handler's messages on every registered queue, in registration
  // order. Takes each queue's lock while holding the registry lock, so queues
  // never take the registry lock while holding their own.
  void Clear(MessageHandler* handler);

  // For tests: whether |queue| is registered.
  bool IsRegistered(const MessageQueue* queue);

 private:
  MessageQueueManager() = default;

  CriticalSection crit_;
  std::vector<MessageQueue*> queues_;
};

// Entry of the delayed heap.
struct DelayedMessage {
  int32_t delay_ms = 0;     // as asked for; not used for ordering
  uint32_t trigger_ms = 0;  // stamp at which the message becomes due
  uint32_t sequence = 0;    // the queue's delayed-post counter at posting
  Message message;          // deadline always 0
  // The trigger on the queue's own 64-bit time line. Ordering by it, rather
  // than by the 32-bit stamp, keeps the heap right across the clock's wrap.
  int64_t trigger64 = 0;
  uint64_t order = 0;  // 64-bit posting order, ties on trigger64
};

// The cache line size the queue lays its shared fields out for.
inline constexpr size_t kQueueCacheLine = 64;

class MessageQueue {
 public:
  // Time-sensitive messages delivered later than this after posting are
  // reported.
  static constexpr uint32_t kMaxMsgLatencyMs = 150;

  // With a null |ss| the queue creates and owns a physical socket server.
  explicit MessageQueue(SocketServer* ss = nullptr);
  virtual ~MessageQueue();

  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // The owning thread's; other threads wake the server through WakeUp.
  SocketServer* socketserver() { return socket_server_; }
  // A null |ss| returns to the queue's own socket server (if it made one).
  // On the owning thread; once it returns, no post from another thread
  // touches the server it replaced.
  void set_socketserver(SocketServer* ss);
  // Wakes the socket server the queue waits in; from any thread.
  void WakeUp();

  virtual void Quit();
  virtual bool IsQuitting();
  virtual void Restart();

  // Next message: -1 waits without limit. False on time-out, when stopping
  // and nothing is ready, or when the socket server's wait fails.
  virtual bool Get(Message* out, int wait_ms = -1, bool process_io = true);
  virtual bool Peek(Message* out, int wait_ms = 0);
  // A post refused because the queue is stopping deletes |data|.
  virtual void Post(MessageHandler* handler, uint32_t id = 0,
                    MessageData* data = nullptr, bool time_sensitive = false);
  virtual void PostDelayed(int delay_ms, MessageHandler* handler,
                           uint32_t id = 0, MessageData* data = nullptr);
  virtual void PostAt(uint32_t time_stamp, MessageHandler* handler,
                      uint32_t id = 0, MessageData* data = nullptr);
  // Removes the matching messages from the peek slot, the posted list and the
  // delayed heap. They are appended to |removed|, or their payloads deleted
  // when |removed| is null.
  virtual void Clear(MessageHandler* handler, uint32_t id = kAnyMessageId,
                     MessageList* removed = nullptr);
  virtual void Dispatch(Message* msg);
  virtual void ReceiveSends();
  // 0 when a message is ready, ms until the next delayed one, else -1.
  virtual int GetDelay();
  // Messages waiting: posted, delayed and a peeked one.
  size_t size();

  // Deletes |doomed| on this queue's thread once Get reaches the message,
  // after whatever is being dispatched now has returned.
  template <class T>
  void Dispose(T* doomed) {
    if (doomed) Post(nullptr, kDisposeMessageId, new DisposeData<T>(doomed));
  }

  // Emitted first when the queue is destroyed.
  sig::signal0<> SignalQueueDestroyed;

 protected:
  // Registers with MessageQueueManager on the first post. Called without the
  // queue lock held (the registry lock comes first).
  void EnsureActive();
  // Unregisters; safe to call more than once. A derived class calls it at the
  // start of its destructor so the registry never reaches a half-destroyed
  // object.
  void Unregister();
  bool active() const { return active_.load(std::memory_order_acquire); }

 private:
  // Read by posts under post_mutex_ (which set_socketserver takes to
  // change it) and written rarely: kept off the cache lines that the lock
  // and the posted list dirty on every post, so posters on other cores do
  // not pull those lines away from the holder.
  SocketServer* socket_server_ = nullptr;
  std::unique_ptr<SocketServer> default_socket_server_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> active_{false};
  // Whether the server only needs waking while Get waits in it; cached from
  // the server when it is set, so a post makes no call into it under the
  // lock.
  bool wakes_only_waiting_get_ = false;
  // Set only by the owning thread (Peek), so Get reads it without the lock
  // when it is false; Clear may drop it from any thread under crit_.
  std::atomic<bool> peek_kept_{false};

 protected:
  // On a cache line of its own: the re-entrant lock keeps its owner and
  // count beside the lock word, all written on every Enter and Leave.
  alignas(kQueueCacheLine) CriticalSection crit_;

 private:
  struct DelayedOrder {
    bool operator()(const DelayedMessage& a, const DelayedMessage& b) const;
  };

  // |now| is the stamp the delay counts from.
  void DoDelayPost(int32_t delay_ms, uint32_t now, uint32_t trigger_ms,
                   MessageHandler* handler, uint32_t id, MessageData* data);
  // Extends a 32-bit stamp onto the 64-bit time line. Needs crit_.
  int64_t ExtendTime(uint32_t now);
  static void HandOver(const Message& msg, MessageList* removed);
  // Whether a post must wake the socket server: Get may be blocked in it
  // and no wake-up is written yet. Needs post_mutex_.
  bool NeedsWakeUpLocked();
  // Moves the posts waiting in |incoming_| behind those in |posted_|. Needs
  // crit_; takes post_mutex_.
  void TakeIncomingLocked();

  // The messages Get hands out first, in order: the posts it has taken in
  // and the delayed messages that fell due, each appended when Get found
  // them. Guarded by crit_ and used by the owning thread (and Clear).
  Message peeked_;
  std::deque<Message> posted_;

  // Posts come in through a lock of their own, so posters never wait for
  // the owning thread's work under crit_ (Get, sends, delayed posts), and
  // Get takes this lock once for every batch rather than once a message.
  // The queue's order is |posted_| followed by |incoming_|: Get moves
  // |incoming_| over whenever |posted_| is empty or a delayed message is
  // about to be appended. Lock order: crit_, then post_mutex_.
  alignas(kQueueCacheLine) std::mutex post_mutex_;
  std::deque<Message> incoming_;  // guarded by post_mutex_
  // Counted under post_mutex_ by Get around its socket-server wait (a
  // handler run inside the wait may nest another Get), in the same hold
  // that found |incoming_| empty. A post wakes the server only while a wait
  // is under way and no wake-up is written yet: posts made while the owning
  // thread is busy write none.
  int waiting_ = 0;
  bool wake_written_ = false;

  // a heap ordered by DelayedOrder
  alignas(kQueueCacheLine) std::vector<DelayedMessage> delayed_;
  uint32_t next_sequence_ = 0;
  uint64_t next_order_ = 0;
  // The 64-bit time line: the last stamp seen and its extended value.
  bool time_base_set_ = false;
  uint32_t last_stamp_ = 0;
  int64_t last_time64_ = 0;
};

}  // namespace vesk_base

#endif  // VESK_BASE_MESSAGEQUEUE_H_
