#include "vesk/base/messagequeue.h"

#include <algorithm>
#include <climits>

#include "vesk/base/logging.h"
#include "vesk/base/physicalsocketserver.h"
#include "vesk/base/socketserver.h"
#include "vesk/base/timeutils.h"

namespace vesk_base {

// ---------------------------------------------------------------------------
// MessageQueueManager

MessageQueueManager* MessageQueueManager::Instance() {
  // Created once, thread-safely, and deliberately never destroyed. Deleting
  // the registry when its last queue leaves, and making it again on the next
  // use without a lock, lets a handler destroyed on another thread at that
  // moment clear through a freed registry, or two threads make two.
  static MessageQueueManager* const instance = new MessageQueueManager();
  return instance;
}

void MessageQueueManager::Add(MessageQueue* queue) {
  CritScope cs(&crit_);
  // Not a plain append: two threads making the first posts to one queue may
  // both add it, and Remove takes only one entry out, which would leave the
  // destroyed queue in the registry for the next Clear to reach.
  if (std::find(queues_.begin(), queues_.end(), queue) == queues_.end())
    queues_.push_back(queue);
}

void MessageQueueManager::Remove(MessageQueue* queue) {
  CritScope cs(&crit_);
  auto it = std::find(queues_.begin(), queues_.end(), queue);
  if (it != queues_.end()) queues_.erase(it);
}

void MessageQueueManager::Clear(MessageHandler* handler) {
  CritScope cs(&crit_);
  // By index: deleting a payload may register another queue, which appends.
  for (size_t i = 0; i < queues_.size(); ++i)
    queues_[i]->Clear(handler, kAnyMessageId, nullptr);
}

bool MessageQueueManager::IsRegistered(const MessageQueue* queue) {
  CritScope cs(&crit_);
  return std::find(queues_.begin(), queues_.end(), queue) != queues_.end();
}

// ---------------------------------------------------------------------------
// MessageQueue

// std heap algorithms keep the "largest" element on top, so "a after b"
// means a sorts below b: later trigger first, then later posting.
bool MessageQueue::DelayedOrder::operator()(const DelayedMessage& a,
                                            const DelayedMessage& b) const {
  if (a.trigger64 != b.trigger64) return a.trigger64 > b.trigger64;
  return a.order > b.order;
}

MessageQueue::MessageQueue(SocketServer* ss) : socket_server_(ss) {
  if (!socket_server_) {
    default_socket_server_ = std::make_unique<PhysicalSocketServer>();
    socket_server_ = default_socket_server_.get();
  }
  wakes_only_waiting_get_ = socket_server_->WakesOnlyWaitingGet();
  socket_server_->SetMessageQueue(this);
}

MessageQueue::~MessageQueue() {
  SignalQueueDestroyed();
  if (active()) {
    Unregister();
    Clear(nullptr, kAnyMessageId, nullptr);
  }
  if (socket_server_) socket_server_->SetMessageQueue(nullptr);
}

void MessageQueue::set_socketserver(SocketServer* ss) {
  SocketServer* next = ss ? ss : default_socket_server_.get();
  if (!next) {
    LOG_F(LS_WARNING) << "no socket server of its own; keeping the current one";
    return;
  }
  {
    // Posters wake the server under this lock: none still holds the old
    // one once it is released.
    std::lock_guard<std::mutex> lock(post_mutex_);
    socket_server_ = next;
    wakes_only_waiting_get_ = socket_server_->WakesOnlyWaitingGet();
  }
  socket_server_->SetMessageQueue(this);
}

void MessageQueue::WakeUp() {
  std::lock_guard<std::mutex> lock(post_mutex_);
  socket_server_->WakeUp();
}

void MessageQueue::EnsureActive() {
  if (active()) return;
  // The registry lock is taken here without the queue lock, the same order
  // as MessageQueueManager::Clear (registry, then queue).
  MessageQueueManager::Instance()->Add(this);
  active_.store(true, std::memory_order_release);
}

void MessageQueue::Unregister() {
  if (active()) MessageQueueManager::Instance()->Remove(this);
}

void MessageQueue::Quit() {
  stopping_.store(true);
  WakeUp();
}

bool MessageQueue::IsQuitting() { return stopping_.load(); }

void MessageQueue::Restart() { stopping_.store(false); }

int64_t MessageQueue::ExtendTime(uint32_t now) {
  if (!time_base_set_) {
    time_base_set_ = true;
    last_stamp_ = now;
    last_time64_ = now;
    return last_time64_;
  }
  int32_t diff = TimeDiff(now, last_stamp_);
  int64_t extended = last_time64_ + diff;
  // Only move forward: a stamp read by a slower thread may be a bit older.
  if (diff > 0) {
    last_stamp_ = now;
    last_time64_ = extended;
  }
  return extended;
}

bool MessageQueue::Peek(Message* out, int wait_ms) {
  {
    CritScope cs(&crit_);
    if (peek_kept_) {
      *out = peeked_;
      return true;
    }
  }
  if (!Get(out, wait_ms, true)) return false;
  CritScope cs(&crit_);
  peeked_ = *out;
  peek_kept_.store(true, std::memory_order_relaxed);
  return true;
}

bool MessageQueue::Get(Message* out, int wait_ms, bool process_io) {
  if (peek_kept_.load(std::memory_order_relaxed)) {
    CritScope cs(&crit_);
    if (peek_kept_.load(std::memory_order_relaxed)) {
      *out = peeked_;
      peek_kept_.store(false, std::memory_order_relaxed);
      return true;
    }
  }

  // The time-out runs from here, so the sends run at the top of the first
  // pass count against it too; that pass judges what is due by this stamp.
  uint32_t now = Time();
  const uint32_t start = now;
  int32_t elapsed = 0;

  while (true) {
    ReceiveSends();
    int next_delay = -1;

    crit_.Enter();
    if (!delayed_.empty()) {
      const int64_t now64 = ExtendTime(now);
      bool took_incoming = false;
      while (!delayed_.empty()) {
        const DelayedMessage& top = delayed_.front();
        if (top.trigger64 > now64) {
          next_delay = static_cast<int>(
              std::min<int64_t>(top.trigger64 - now64, INT_MAX));
          break;
        }
        // The posts made before this pass stay ahead of what falls due in it.
        if (!took_incoming) {
          TakeIncomingLocked();
          took_incoming = true;
        }
        posted_.push_back(top.message);
        std::pop_heap(delayed_.begin(), delayed_.end(), DelayedOrder());
        delayed_.pop_back();
      }
    }
    while (true) {
      if (posted_.empty()) {
        TakeIncomingLocked();
        if (posted_.empty()) break;
      }
      *out = posted_.front();
      posted_.pop_front();
      if (out->deadline) {
        int32_t late = TimeDiff(now, out->deadline);
        if (late > 0) {
          LOG_F(LS_WARNING) << "id: " << out->id << "  delay: "
                            << (late + static_cast<int32_t>(kMaxMsgLatencyMs))
                            << "ms";
        }
      }
      if (out->id != kDisposeMessageId) {
        crit_.Leave();
        return true;
      }
      // The disposed object's destructor may do anything (post, send, clear),
      // so it runs without the queue lock.
      MessageData* doomed = out->data;
      crit_.Leave();
      delete doomed;
      crit_.Enter();
    }

    if (IsQuitting()) {
      crit_.Leave();
      return false;
    }

    int wait;
    if (wait_ms == -1) {
      wait = next_delay;
    } else {
      wait = std::max(0, wait_ms - elapsed);
      if (next_delay != -1 && next_delay < wait) wait = next_delay;
    }
    // Counted under the lock that found no post coming in, so a post made
    // from here on sees it and wakes the wait. A wait of 0 never blocks.
    const bool blocks = wait != 0;
    if (blocks) {
      bool arrived;
      {
        std::lock_guard<std::mutex> lock(post_mutex_);
        arrived = !incoming_.empty();
        if (!arrived) ++waiting_;
      }
      if (arrived) {
        // Posted since the list was taken in: go round again, no waiting.
        crit_.Leave();
        continue;
      }
    }
    crit_.Leave();

    const bool waited = socket_server_->Wait(wait, process_io);
    if (blocks) {
      std::lock_guard<std::mutex> lock(post_mutex_);
      --waiting_;
      // The wait may have taken the wake-up: the next post writes another.
      wake_written_ = false;
    }
    if (!waited) return false;

    now = Time();
    elapsed = TimeDiff(now, start);
    if (wait_ms != -1 && elapsed >= wait_ms) return false;
  }
}

void MessageQueue::Post(MessageHandler* handler, uint32_t id,
                        MessageData* data, bool time_sensitive) {
  // A refused payload is deleted, or it would leak. Dispose messages are
  // still queued: deleting the object here could pull it from under the
  // callback that disposed of it; the queue deletes it at Get or when it is
  // destroyed.
  if (IsQuitting() && !(handler == nullptr && id == kDisposeMessageId)) {
    delete data;
    return;
  }
  EnsureActive();
  Message msg;
  msg.handler = handler;
  msg.id = id;
  msg.data = data;
  msg.deadline = time_sensitive ? TimeAfter(kMaxMsgLatencyMs) : 0;
  // Only the posting lock: posters never wait for the owning thread's work
  // under crit_. The wake-up is written under it (once per wait of the
  // owning thread at most), so the server cannot be swapped out and freed
  // in between.
  std::lock_guard<std::mutex> lock(post_mutex_);
  incoming_.push_back(msg);
  if (NeedsWakeUpLocked()) socket_server_->WakeUp();
}

void MessageQueue::PostDelayed(int delay_ms, MessageHandler* handler,
                               uint32_t id, MessageData* data) {
  uint32_t now = Time();
  DoDelayPost(delay_ms, now, now + static_cast<uint32_t>(delay_ms), handler,
              id, data);
}

void MessageQueue::PostAt(uint32_t time_stamp, MessageHandler* handler,
                          uint32_t id, MessageData* data) {
  uint32_t now = Time();
  DoDelayPost(TimeDiff(time_stamp, now), now, time_stamp, handler, id, data);
}

void MessageQueue::DoDelayPost(int32_t delay_ms, uint32_t now,
                               uint32_t trigger_ms, MessageHandler* handler,
                               uint32_t id, MessageData* data) {
  if (IsQuitting()) {
    // Dropped without taking the payload, it would leak: no one else frees it.
    delete data;
    return;
  }
  EnsureActive();
  CritScope cs(&crit_);
  // With nothing delayed the time line starts afresh, so a long quiet spell
  // (longer than the 32-bit stamp's half range) cannot bend it.
  if (delayed_.empty()) time_base_set_ = false;
  DelayedMessage dmsg;
  dmsg.delay_ms = delay_ms;
  dmsg.trigger_ms = trigger_ms;
  dmsg.sequence = next_sequence_++;
  dmsg.message.handler = handler;
  dmsg.message.id = id;
  dmsg.message.data = data;
  dmsg.trigger64 = ExtendTime(now) + delay_ms;
  dmsg.order = next_order_++;
  delayed_.push_back(dmsg);
  std::push_heap(delayed_.begin(), delayed_.end(), DelayedOrder());
  std::lock_guard<std::mutex> lock(post_mutex_);
  if (NeedsWakeUpLocked()) socket_server_->WakeUp();
}

bool MessageQueue::NeedsWakeUpLocked() {
  // A server that takes the queue's messages by itself (rather than through
  // Get waiting in it) is woken for every post.
  if (!socket_server_->WakesOnlyWaitingGet()) return true;
  if (waiting_ == 0 || wake_written_) return false;
  // One wake-up ends the wait; the posts behind it need none.
  wake_written_ = true;
  return true;
}

void MessageQueue::TakeIncomingLocked() {
  std::lock_guard<std::mutex> lock(post_mutex_);
  if (incoming_.empty()) return;
  if (posted_.empty()) {
    posted_.swap(incoming_);
  } else {
    posted_.insert(posted_.end(), incoming_.begin(), incoming_.end());
    incoming_.clear();
  }
}

void MessageQueue::HandOver(const Message& msg, MessageList* removed) {
  if (removed)
    removed->push_back(msg);
  else
    delete msg.data;
}

void MessageQueue::Clear(MessageHandler* handler, uint32_t id,
                         MessageList* removed) {
  MessageList taken;
  {
    CritScope cs(&crit_);
    if (peek_kept_ && peeked_.Match(handler, id)) {
      taken.push_back(peeked_);
      peek_kept_.store(false, std::memory_order_relaxed);
    }
    auto take_matching = [&](std::deque<Message>& list) {
      auto kept = list.begin();
      for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->Match(handler, id)) {
          taken.push_back(*it);
        } else {
          if (kept != it) *kept = *it;
          ++kept;
        }
      }
      list.erase(kept, list.end());
    };
    take_matching(posted_);
    {
      std::lock_guard<std::mutex> lock(post_mutex_);
      take_matching(incoming_);
    }
    auto keep = delayed_.begin();
    for (auto it = delayed_.begin(); it != delayed_.end(); ++it) {
      if (it->message.Match(handler, id)) {
        taken.push_back(it->message);
      } else {
        if (keep != it) *keep = std::move(*it);
        ++keep;
      }
    }
    delayed_.erase(keep, delayed_.end());
    std::make_heap(delayed_.begin(), delayed_.end(), DelayedOrder());
  }
  // Payloads are deleted outside the queue lock: their destructors may post.
  for (const Message& msg : taken) HandOver(msg, removed);
}

void MessageQueue::Dispatch(Message* msg) { msg->handler->OnMessage(msg); }

void MessageQueue::ReceiveSends() {}

int MessageQueue::GetDelay() {
  uint32_t now = Time();
  CritScope cs(&crit_);
  if (!posted_.empty()) return 0;
  {
    std::lock_guard<std::mutex> lock(post_mutex_);
    if (!incoming_.empty()) return 0;
  }
  if (delayed_.empty()) return -1;
  int64_t delay = delayed_.front().trigger64 - ExtendTime(now);
  if (delay < 0) return 0;
  return static_cast<int>(std::min<int64_t>(delay, INT_MAX));
}

size_t MessageQueue::size() {
  CritScope cs(&crit_);
  std::lock_guard<std::mutex> lock(post_mutex_);
  return posted_.size() + incoming_.size() + delayed_.size() +
         (peek_kept_ ? 1 : 0);
}

}  // namespace vesk_base
