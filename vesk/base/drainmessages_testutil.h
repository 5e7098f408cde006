// Runs every message a thread has ready now. Thread::ProcessMessages(0)
// returns after the first message once the clock has moved on, so a test
// that expects several posted messages to have run uses this instead.

#ifndef VESK_BASE_DRAINMESSAGES_TESTUTIL_H_
#define VESK_BASE_DRAINMESSAGES_TESTUTIL_H_

#include "vesk/base/messagequeue.h"

namespace vesk_base {
namespace testing_util {

inline void DrainMessages(MessageQueue* queue) {
  Message msg;
  while (queue->Get(&msg, 0)) queue->Dispatch(&msg);
}

}  // namespace testing_util
}  // namespace vesk_base

#endif  // VESK_BASE_DRAINMESSAGES_TESTUTIL_H_
