// A test fixture for the paths of one voice channel: an engine harness
// whose process thread stays idle, with the scripted audio coding module
// behind the channel, receiving and playing out at 16 kHz.
#ifndef MORVA_VOICE_ENGINE_TESTING_ONE_CHANNEL_TEST_H_
#define MORVA_VOICE_ENGINE_TESTING_ONE_CHANNEL_TEST_H_

#include "gtest/gtest.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/statistics.h"
#include "morva/voice_engine/testing/engine_harness.h"
#include "morva/voice_engine/testing/fake_audio_coding_module.h"

namespace morva {
namespace voe_test {

class OneChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    channel_id_ = harness_.CreateChannel();
    channel_ = harness_.channel(channel_id_);
    ASSERT_NE(nullptr, channel_);
    acm_module_ = FakeAudioCodingModule::LastMade();
    acm_module_->receive_frequency = 16000;
    acm_module_->playout_frequency = 16000;
  }
  voe::Statistics& statistics() { return harness_.shared().statistics(); }

  ScopedAudioCodingFactory acm_{FakeAudioCodingFactory()};
  EngineHarness harness_{false};
  int channel_id_ = -1;
  voe::Channel* channel_ = nullptr;
  FakeAudioCodingModule* acm_module_ = nullptr;
};

}  // namespace voe_test
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_TESTING_ONE_CHANNEL_TEST_H_
