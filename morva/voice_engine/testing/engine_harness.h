// One voice engine with its channels linked as the base interface links
// them (process thread started, engine information, Init), a device module
// of the dummy layer for the playout delay, and a driver of the 10 ms
// rounds that stands in for the transmit mixer and the device: the send
// path of a channel, and one playout round through the output mixer.
#ifndef MORVA_VOICE_ENGINE_TESTING_ENGINE_HARNESS_H_
#define MORVA_VOICE_ENGINE_TESTING_ENGINE_HARNESS_H_

#include <cstdint>
#include <memory>

#include "morva/audio_processing/audio_frame.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class AudioDeviceModule;
class VoiceEngine;
class VoiceEngineImpl;
class VoiceEngineObserver;

namespace voe {
class Channel;
class SharedData;
}  // namespace voe

namespace voe_test {

class EngineHarness {
 public:
  // With |start_process_thread| false the modules are registered but never
  // driven (RTCP, time-outs), for tests that call the callbacks themselves.
  explicit EngineHarness(bool start_process_thread = true);
  ~EngineHarness();

  EngineHarness(const EngineHarness&) = delete;
  EngineHarness& operator=(const EngineHarness&) = delete;

  voe::SharedData& shared();
  VoiceEngine* engine();
  CriticalSectionWrapper* observer_lock() { return observer_lock_.get(); }
  // The observer every channel made from now on gets.
  void set_observer(VoiceEngineObserver* observer) { observer_ = observer; }

  // A new channel, linked and initialised: its id, or -1 (the channel is
  // destroyed again when Init fails).
  int CreateChannel();
  // The channel without a hold on it: valid until it is deleted.
  voe::Channel* channel(int channel_id);
  int DeleteChannel(int channel_id);

  // The capture side for one channel: Demultiplex, PrepareEncodeAndSend at
  // the frame's rate, EncodeAndSend; the first failing result, or the
  // encoder's.
  int SendFrame(int channel_id, const AudioFrame& frame);
  // One playout round: the mixer, the combined-signal operations and the
  // mix at |rate| and |channels| into |out|.
  int PlayoutFrame(int rate, int channels, AudioFrame& out);

 private:
  VoiceEngine* engine_ = nullptr;
  VoiceEngineImpl* impl_ = nullptr;
  std::unique_ptr<CriticalSectionWrapper> observer_lock_;
  VoiceEngineObserver* observer_ = nullptr;
};

}  // namespace voe_test
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_TESTING_ENGINE_HARNESS_H_
