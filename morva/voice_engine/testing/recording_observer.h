// An engine observer for tests that keeps every (channel, error code) it is
// told, from any thread.
#ifndef MORVA_VOICE_ENGINE_TESTING_RECORDING_OBSERVER_H_
#define MORVA_VOICE_ENGINE_TESTING_RECORDING_OBSERVER_H_

#include <mutex>
#include <utility>
#include <vector>

#include "morva/voice_engine/voe_base.h"

namespace morva {
namespace voe_test {

class RecordingObserver : public VoiceEngineObserver {
 public:
  void CallbackOnError(int channel, int errCode) override;
  std::vector<std::pair<int, int>> Calls();

 private:
  std::mutex mutex_;
  std::vector<std::pair<int, int>> calls_;
};

}  // namespace voe_test
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_TESTING_RECORDING_OBSERVER_H_
