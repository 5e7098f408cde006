// Test and demo support: runs a thread's messages until a condition holds.

#ifndef VESK_P2P_BASE_WAITFOR_TESTUTIL_H_
#define VESK_P2P_BASE_WAITFOR_TESTUTIL_H_

#include <functional>

#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"

namespace p2p {

// True once |done| holds; false after |ms| without it.
inline bool WaitFor(vesk_base::Thread* thread,
                    const std::function<bool()>& done, int ms = 5000) {
  const uint32_t start = vesk_base::Time();
  while (!done() && vesk_base::TimeDiff(vesk_base::Time(), start) < ms)
    thread->ProcessMessages(5);
  return done();
}

}  // namespace p2p

#endif  // VESK_P2P_BASE_WAITFOR_TESTUTIL_H_
