/*
 * Appends each reported error under a mutex and hands out copies, so a test can read while
 * callbacks still arrive.
 */
#include "morva/voice_engine/testing/recording_observer.h"

namespace morva {
namespace voe_test {

void RecordingObserver::CallbackOnError(int channel, int errCode) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.emplace_back(channel, errCode);
}

std::vector<std::pair<int, int>> RecordingObserver::Calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

}  // namespace voe_test
}  // namespace morva
