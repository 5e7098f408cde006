// Test support: a thread whose posted and delayed messages wait on a clock
// the test moves by hand; that clock is also the transport's P2PTime while
// the thread lives.

#ifndef VESK_P2P_BASE_FAKECLOCKTHREAD_TESTUTIL_H_
#define VESK_P2P_BASE_FAKECLOCKTHREAD_TESTUTIL_H_

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vesk/base/messagehandler.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/base/p2ptime.h"

namespace p2p {

class FakeClockThread : public vesk_base::Thread {
 public:
  FakeClockThread() {
    Now() = 0;
    // Registered so that a handler's destruction clears its messages here.
    EnsureActive();
    SetP2PTimeSourceForTesting(&FakeClockThread::Clock);
  }
  ~FakeClockThread() override {
    Unregister();
    SetP2PTimeSourceForTesting(nullptr);
    for (Pending& p : pending_) delete p.message.data;
  }

  void Post(vesk_base::MessageHandler* handler, uint32_t id,
            vesk_base::MessageData* data, bool /*time_sensitive*/) override {
    PostDelayed(0, handler, id, data);
  }
  void PostDelayed(int delay_ms, vesk_base::MessageHandler* handler,
                   uint32_t id, vesk_base::MessageData* data) override {
    Pending p;
    p.due = Now() + static_cast<uint32_t>(delay_ms);
    p.order = next_order_++;
    p.message.handler = handler;
    p.message.id = id;
    p.message.data = data;
    pending_.push_back(p);
  }
  void Clear(vesk_base::MessageHandler* handler, uint32_t id,
             vesk_base::MessageList* removed) override {
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->message.Match(handler, id)) {
        delete it->message.data;
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    Thread::Clear(handler, id, removed);
  }

  // Delivers the earliest message due no later than |until|, moving the
  // clock to its time. False when there is none.
  bool RunNext(uint32_t until = 0xFFFFFFFF) {
    auto next = std::min_element(pending_.begin(), pending_.end(),
                                 [](const Pending& a, const Pending& b) {
                                   return a.due != b.due ? a.due < b.due
                                                         : a.order < b.order;
                                 });
    if (next == pending_.end() || next->due > until) return false;
    vesk_base::Message msg = next->message;
    Now() = std::max(Now(), next->due);
    pending_.erase(next);
    msg.handler->OnMessage(&msg);
    delete msg.data;
    return true;
  }
  // Everything due up to |until|; the clock then reads |until|.
  void RunUntil(uint32_t until) {
    while (RunNext(until)) {
    }
    Now() = std::max(Now(), until);
  }
  void AdvanceTo(uint32_t now) { Now() = now; }
  uint32_t now() const { return Now(); }
  size_t pending() const { return pending_.size(); }

 private:
  struct Pending {
    uint32_t due;
    uint64_t order;
    vesk_base::Message message;
  };
  static uint32_t& Now() {
    static uint32_t now = 0;
    return now;
  }
  static uint32_t Clock() { return Now(); }

  std::vector<Pending> pending_;
  uint64_t next_order_ = 0;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_FAKECLOCKTHREAD_TESTUTIL_H_
