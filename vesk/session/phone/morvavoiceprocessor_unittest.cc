// The voice processor hook and sound clips of the voice engine adapter.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voe_file.h"
#include "vesk/session/phone/morvasoundclipmedia.h"
#include "vesk/session/phone/morvavoice_testutil.h"

namespace phone {
namespace {

// Records the last block it was given and counts the calls, leaving the audio unchanged. The
// fields are atomic because the engine can call OnFrame on a thread of its own while the test
// reads them.
class MorvaCountingProcessor : public VoiceProcessor {
 public:
  void OnFrame(uint32_t ssrc, MediaProcessorDirection direction, AudioFrame* frame) override {
    last_ssrc = ssrc;
    last_direction = direction;
    samples = frame->samples_per_channel;
    rate = frame->sampling_frequency;
    // Counted last, so a test that sees the new count also sees the values of that block or of a
    // later one.
    ++blocks;
  }
  std::atomic<int> blocks{0};
  std::atomic<uint32_t> last_ssrc{0};
  std::atomic<int> last_direction{0};
  std::atomic<int> samples{0};
  std::atomic<int> rate{0};
};

// Gives each test a channel with send SSRC 1111 that is not sending yet, so processors can be
// registered before the first captured block.
class MorvaProcessorTest : public MorvaVoiceTest {
 protected:
  void SetUp() override {
    channel_ = InitAndCreateChannel(&network_);
    ASSERT_NE(nullptr, channel_);
    ASSERT_TRUE(channel_->SetSendCodecs({AudioCodec(0, "PCMU", 8000, 0, 1, 0)}));
    ASSERT_TRUE(channel_->AddSendStream(StreamParams::CreateLegacy(1111)));
  }
  MorvaTestNetwork& network_ = *NewNetwork();
  MorvaVoiceMediaChannel* channel_ = nullptr;
};

TEST_F(MorvaProcessorTest, UnknownSsrcsAndNoProcessorAreRefused) {
  MorvaCountingProcessor processor;
  MorvaLog logs;
  EXPECT_FALSE(engine_->RegisterProcessor(9999, &processor, MPD_TX));
  EXPECT_TRUE(logs.Has("Media Processing Registration Failed. ssrc: 9999 foundChannel: 0"));
  // The SSRC is known this time, so the log shows foundChannel 1 and the null processor is the
  // reason for the refusal.
  EXPECT_FALSE(engine_->RegisterProcessor(1111, nullptr, MPD_TX));
  EXPECT_TRUE(logs.Has("ssrc: 1111 foundChannel: 1"));
  EXPECT_FALSE(engine_->UnregisterProcessor(1111, nullptr, MPD_TX));
  // An unknown SSRC leaves nothing to undo, which counts as success; the null processor above does
  // not.
  EXPECT_TRUE(engine_->UnregisterProcessor(9999, &processor, MPD_RX_AND_TX));
}

TEST_F(MorvaProcessorTest, CapturedBlocksReachTheProcessorsOfTheSendStream) {
  MorvaCountingProcessor first, second;
  MorvaLog logs;
  ASSERT_TRUE(engine_->RegisterProcessor(1111, &first, MPD_TX));
  ASSERT_TRUE(engine_->RegisterProcessor(1111, &second, MPD_TX));
  // The engine is hooked once per channel and direction: the second processor joins the existing
  // hook, so there is one message for two registrations.
  EXPECT_EQ(1u, logs.Count("Media Processing Registration Succeeded. channel:" +
                           std::to_string(channel_->voe_channel())));
  ASSERT_TRUE(channel_->SetSend(SEND_MICROPHONE));
  devices_.Step(20);
  // Blocks may reach the processors a little after the step that made them, so fewer than 20 are
  // accepted.
  EXPECT_GE(first.blocks.load(), 15);
  EXPECT_EQ(first.blocks.load(), second.blocks.load());
  EXPECT_EQ(1111u, first.last_ssrc.load());
  EXPECT_EQ(MPD_TX, first.last_direction.load());
  // A hundredth of the rate is the sample count of 10 ms, for example 160 at 16000 Hz.
  EXPECT_EQ(first.rate.load() / 100, first.samples.load());  // 10 ms blocks

  // The first goes; the engine keeps delivering to the second.
  ASSERT_TRUE(engine_->UnregisterProcessor(1111, &first, MPD_TX));
  EXPECT_FALSE(logs.Has("Media Processing DeRegistration Succeeded"));
  const int first_blocks = first.blocks.load();
  devices_.Step(5);
  EXPECT_EQ(first_blocks, first.blocks.load());
  // Both counts were equal before the first processor left, so a higher one shows that the second
  // is still being served.
  EXPECT_GT(second.blocks.load(), first_blocks);
  // A send-side processor leaves both directions at once.
  ASSERT_TRUE(engine_->UnregisterProcessor(1111, &second, MPD_RX_AND_TX));
  EXPECT_TRUE(logs.Has("Media Processing DeRegistration Succeeded. channel:" +
                       std::to_string(channel_->voe_channel())));
}

TEST_F(MorvaProcessorTest, EachStreamHasItsOwnRegistration) {
  AudioOptions options;
  // Outside conference mode both streams would share the default channel, and there would be no
  // separate channels to register.
  options.conference_mode.Set(true);
  ASSERT_TRUE(channel_->SetOptions(options));
  ASSERT_TRUE(channel_->AddRecvStream(StreamParams::CreateLegacy(2222)));
  ASSERT_TRUE(channel_->AddRecvStream(StreamParams::CreateLegacy(3333)));
  MorvaCountingProcessor a, b, local;
  MorvaLog logs;
  ASSERT_TRUE(engine_->RegisterProcessor(2222, &a, MPD_RX));
  ASSERT_TRUE(engine_->RegisterProcessor(3333, &b, MPD_RX));
  // Both streams' channels were registered, not only the first.
  EXPECT_TRUE(logs.Has("Registration Succeeded. channel:" +
                       std::to_string(channel_->GetReceiveChannelNum(2222))));
  EXPECT_TRUE(logs.Has("Registration Succeeded. channel:" +
                       std::to_string(channel_->GetReceiveChannelNum(3333))));
  // Received audio of the local send SSRC, with no receive stream of its
  // own: the default channel.
  ASSERT_TRUE(engine_->RegisterProcessor(1111, &local, MPD_RX));
  EXPECT_TRUE(logs.Has("Registration Succeeded. channel:" +
                       std::to_string(channel_->voe_channel())));
  // One registration for each of the three channels; the removals below must match them one for
  // one.
  EXPECT_EQ(3u, logs.Count("Media Processing Registration Succeeded"));
  EXPECT_TRUE(engine_->UnregisterProcessor(2222, &a, MPD_RX));
  EXPECT_TRUE(engine_->UnregisterProcessor(3333, &b, MPD_RX));
  EXPECT_TRUE(engine_->UnregisterProcessor(1111, &local, MPD_RX));
  EXPECT_EQ(3u, logs.Count("Media Processing DeRegistration Succeeded"));
}

TEST_F(MorvaProcessorTest, AProcessorDestroyedWithoutUnregisteringIsNotCalled) {
  auto processor = std::make_unique<MorvaCountingProcessor>();
  ASSERT_TRUE(engine_->RegisterProcessor(1111, processor.get(), MPD_TX));
  ASSERT_TRUE(channel_->SetSend(SEND_MICROPHONE));
  devices_.Step(3);
  // The last tick's block may still be on its way to the processor, whose
  // derived part must not go during a call: it goes once the calls settled.
  for (int seen = -1; seen != processor->blocks.load();) {
    seen = processor->blocks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  processor.reset();
  devices_.Step(3);  // ASan would report a call into the freed processor
}

class MorvaSoundclipTest : public MorvaVoiceTest {};

TEST_F(MorvaSoundclipTest, AFailingChannelLeavesTheClipListAsItWas) {
  MorvaLog logs;
  // Init has not been called, so the clip gets no channel. The count of 0 shows that the failed
  // clip was not left in the engine's list.
  EXPECT_EQ(nullptr, engine_->CreateSoundclip());  // no engine yet
  EXPECT_EQ(0u, engine_->soundclip_count());
  EXPECT_TRUE(logs.Has("CreateChannel() failed, err=8026"));
}

TEST_F(MorvaSoundclipTest, ClipsPlayOnceOrLoopUntilStopped) {
  ASSERT_TRUE(engine_->Init());
  // The caller owns the clip; destroying it at the end also takes it off the engine's list.
  std::unique_ptr<SoundclipMedia> clip(engine_->CreateSoundclip());
  ASSERT_NE(nullptr, clip);
  EXPECT_EQ(1u, engine_->soundclip_count());
  const int channel = static_cast<MorvaSoundclipMedia*>(clip.get())->channel();
  // Clips play on voe_sc(), an engine separate from the voe() that carries calls.
  morva::VoEFile* file = engine_->voe_sc()->file();

  // 50 ms of a ramp; the caller's buffer goes right after the call.
  auto data = std::make_unique<std::vector<char>>(1600);
  for (size_t i = 0; i < data->size(); ++i) (*data)[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(clip->PlaySound(data->data(), static_cast<int>(data->size()), 0));
  data.reset();
  EXPECT_EQ(1, file->IsPlayingFileLocally(channel));
  // 20 steps of 10 ms are 200 ms, four times the length of the clip.
  devices_.Step(20);  // once through, then silent
  EXPECT_EQ(0, file->IsPlayingFileLocally(channel));

  std::vector<char> loop(1600, 3);
  ASSERT_TRUE(clip->PlaySound(loop.data(), static_cast<int>(loop.size()),
                              SoundclipMedia::SF_LOOP));
  // The same 20 steps that outlasted the single clip, so only looping can keep this one playing.
  devices_.Step(20);
  EXPECT_EQ(1, file->IsPlayingFileLocally(channel));  // still going
  // A null buffer of length 0 stops the current sound and reports success.
  ASSERT_TRUE(clip->PlaySound(nullptr, 0, 0));
  EXPECT_EQ(0, file->IsPlayingFileLocally(channel));
  clip.reset();
  EXPECT_EQ(0u, engine_->soundclip_count());
}

}  // namespace
}  // namespace phone
