/*
 * Removes a handler's queued messages through the queue manager upon destruction.
 */
#include "vesk/base/messagehandler.h"

#include "vesk/base/messagequeue.h"

namespace vesk_base {

MessageHandler::~MessageHandler() {
  MessageQueueManager::Instance()->Clear(this);
}

}  // namespace vesk_base
