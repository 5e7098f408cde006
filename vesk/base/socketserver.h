#ifndef VESK_BASE_SOCKETSERVER_H_
#define VESK_BASE_SOCKETSERVER_H_

#include "vesk/base/socketfactory.h"

namespace vesk_base {

class MessageQueue;

// Creates sockets and waits for their I/O on behalf of one thread's message
// queue: MessageQueue::Get waits in Wait() until the next message is due, and
// posting a message calls WakeUp().
class SocketServer : public SocketFactory {
 public:
  // The queue this server serves (may be ignored).
  virtual void SetMessageQueue(MessageQueue* queue) = 0;
  // Waits up to cms milliseconds (-1: until woken), dispatching socket I/O
  // when process_io is set. False when waiting failed.
  virtual bool Wait(int cms, bool process_io) = 0;
  // Ends a running or the next Wait. May be called from any thread.
  virtual void WakeUp() = 0;
  // True when the queue's messages are taken only by MessageQueue::Get
  // waiting in this server: a post then wakes it only while Get waits. A
  // server that dispatches the queue's messages itself keeps false and is
  // woken for every post.
  virtual bool WakesOnlyWaitingGet() const { return false; }
};

}  // namespace vesk_base

#endif  // VESK_BASE_SOCKETSERVER_H_
