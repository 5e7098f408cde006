// Messages, their payloads and the receivers that message queues deliver to.
#ifndef VESK_BASE_MESSAGEHANDLER_H_
#define VESK_BASE_MESSAGEHANDLER_H_

#include <cstdint>
#include <list>

namespace vesk_base {

class MessageHandler;

// Wildcard id for Clear; never delivered as such.
constexpr uint32_t kAnyMessageId = 0xFFFFFFFF;
// The dispose message: never delivered, its payload is deleted when the
// message reaches the front of the queue.
constexpr uint32_t kDisposeMessageId = 0xFFFFFFFE;

// Base of all payloads.
class MessageData {
 public:
  MessageData() = default;
  virtual ~MessageData() = default;
};

// Holds one object and deletes it with itself; the payload behind
// MessageQueue::Dispose.
template <class T>
class DisposeData : public MessageData {
 public:
  explicit DisposeData(T* data) : data_(data) {}
  ~DisposeData() override { delete data_; }
  DisposeData(const DisposeData&) = delete;
  DisposeData& operator=(const DisposeData&) = delete;

 private:
  T* data_;
};

// A queued message. Copied by value; |data| is owned by the message while it
// is queued and by whoever takes it out afterwards.
struct Message {
  MessageHandler* handler = nullptr;  // null only for the dispose message
  uint32_t id = 0;
  MessageData* data = nullptr;
  // 0, or for a time-sensitive message the posting time plus 150 ms.
  uint32_t deadline = 0;

  // A null |h| matches every handler, kAnyMessageId every id.
  bool Match(const MessageHandler* h, uint32_t message_id) const {
    return (h == nullptr || h == handler) &&
           (message_id == kAnyMessageId || message_id == id);
  }
};

using MessageList = std::list<Message>;

// Receiver of messages. Destroying a handler removes every message still
// queued for it on every active queue (deleting their payloads), so nothing
// can reach a destroyed handler.
class MessageHandler {
 public:
  virtual void OnMessage(Message* msg) = 0;
  virtual ~MessageHandler();

 protected:
  MessageHandler() = default;
  MessageHandler(const MessageHandler&) = delete;
  MessageHandler& operator=(const MessageHandler&) = delete;
};

}  // namespace vesk_base

#endif  // VESK_BASE_MESSAGEHANDLER_H_
