/*
 * Drives the microphone path of a real mixer inside an engine harness and checks what comes out at
 * its far ends. Blocks at 48 kHz enter through PrepareDemux, and the tests then read the capture
 * frame, the samples a fake audio coding module received, the observer's calls, the fake file
 * player and recorder, or an external hook. The mixer belongs to the fixture and so outlives the
 * local processing modules, observers and hooks that tests hand it; tests take these back before
 * they end. Failures are checked twice, by the return value and by the engine's last error or the
 * trace.
 */
#include "morva/voice_engine/transmit_mixer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/system/eventwrapper.h"
#include "morva/system/filewrapper.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/testing/engine_harness.h"
#include "morva/voice_engine/testing/fake_audio_coding_module.h"
#include "morva/voice_engine/testing/scripted_audio_processing.h"
#include "morva/voice_engine/testing/test_file_objects.h"
#include "morva/voice_engine/testing/recording_observer.h"
#include "morva/voice_engine/testing/trace_capture.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voe_external_media.h"

namespace morva {
namespace voe {
namespace {

using voe_test::RecordingObserver;
using voe_test::TraceCapture;

// A hook that notes the arguments of its latest call and overwrites the first sample, so a test
// can tell both what the mixer passed and whether a change reaches the capture frame. The write
// needs a block of at least one sample.
class TransmitMixerTestHook : public ExternalMediaProcess {
 public:
  void Process(int channel, ProcessingTypes type, int16_t audio10ms[], int length, int samplingFreq,
               bool isStereo) override {
    seen_channel = channel;
    seen_type = type;
    seen_length = length;
    seen_rate = samplingFreq;
    seen_stereo = isStereo;
    audio10ms[0] = 4321;
  }
  // The starting values differ from what the hook test expects (channel -1, 80 samples, 8000 Hz,
  // not stereo), so a hook that was not called fails the checks.
  int seen_channel = 0, seen_type = -1, seen_length = 0, seen_rate = 0;
  bool seen_stereo = true;
};

// Gives each test its own engine, with the coding modules replaced by fakes, and helpers that add
// a sending channel, push one block and inspect the resulting frame.
class TransmitMixerTest : public testing::Test {
 protected:
  TransmitMixer& mixer() { return *harness_.shared().transmit_mixer(); }
  Statistics& statistics() { return harness_.shared().statistics(); }
  // A channel that sends with |codec| (the fake module takes any).
  Channel* SendingChannel(const char* name, int freq, int channels) {
    const int id = harness_.CreateChannel();
    // The results below are checked with EXPECT because gtest's ASSERT macros return without a
    // value and cannot be used in a function that returns a pointer.
    Channel* channel = harness_.channel(id);
    CodecInst codec;
    std::strcpy(codec.plname, name);
    codec.pltype = 100;
    codec.plfreq = freq;
    // One packet holds 10 ms, for example 80 samples at 8000 Hz, so a single delivered block is
    // enough to fill a packet.
    codec.pacsize = freq / 100;
    codec.channels = channels;
    EXPECT_EQ(0, channel->SetSendCodec(codec));
    EXPECT_EQ(0, channel->StartSend());
    return channel;
  }
  // One 10 ms block at 48 kHz of |left| (and |right| for stereo).
  int Deliver(int channels, int16_t left, int16_t right = 0, uint32_t frames = 480) {
    // At least one sample is allocated even for zero frames, so data() points to real storage
    // while the mixer is still told that the block is empty.
    std::vector<int16_t> block(std::max<uint32_t>(1, frames * channels));
    for (uint32_t i = 0; i < frames; ++i) {
      block[i * channels] = left;
      if (channels == 2) block[i * channels + 1] = right;
    }
    // The delay of 20 ms, the drift of 0 and the microphone level of 100 are the same for every
    // block; the tests vary only the samples, the channels and the block length.
    return mixer().PrepareDemux(block.data(), frames, static_cast<uint8_t>(channels), 48000, 20, 0,
                                100);
  }
  bool CaptureIsSilent() {
    const AudioFrame& frame = mixer().capture_frame();
    // Counts the interleaved samples of both channels of a stereo frame. A frame without samples
    // also counts as silent, so callers must have delivered a full block first.
    for (int i = 0; i < frame.samples_per_channel_ * frame.num_channels_; ++i) {
      if (frame.data_[i] != 0) return false;
    }
    return true;
  }

  // Declared before the harness on purpose: members are built in this order and destroyed in
  // reverse, so the fake factory is in place before the engine starts and stays until the engine
  // is gone.
  voe_test::ScopedAudioCodingFactory acm_{voe_test::FakeAudioCodingFactory()};
  voe_test::EngineHarness harness_{true};
};

// The frame format follows the senders and not the device: the 48 kHz stereo input becomes 80 mono
// samples while nobody sends, and 320 stereo pairs once a 16 kHz mono and a 32 kHz stereo codec
// do. The highest rate and the larger channel count may come from different channels.
TEST_F(TransmitMixerTest, TheFrameTakesTheRateAndChannelsOfTheSendingCodecs) {
  // Nobody sends: 8 kHz mono.
  ASSERT_EQ(0, Deliver(2, 1000, 3000));
  EXPECT_EQ(8000, mixer().capture_frame().sample_rate_hz_);
  EXPECT_EQ(1, mixer().capture_frame().num_channels_);
  EXPECT_EQ(80, mixer().capture_frame().samples_per_channel_);
  EXPECT_EQ(AudioFrame::kVadUnknown, mixer().capture_frame().vad_activity_);
  EXPECT_EQ(0xFFFFFFFFu, mixer().capture_frame().timestamp_);

  // This channel asks for less than the next one, so the checks below fail if the mixer takes the
  // first sender's format instead of the maximum.
  SendingChannel("L16", 16000, 1);
  SendingChannel("L16", 32000, 2);
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap);
    mixer().EnableStereoChannelSwapping(swap);
    EXPECT_EQ(swap, mixer().IsStereoChannelSwappingEnabled());
    // Opposite signs expose a lost stereo image: a mono mixdown of 1000 and -1000 would average to
    // 0, far outside the tolerance of 20. Several blocks are sent so that the resampler's start-up
    // and the previous round's swapped values have died away.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0, Deliver(2, 1000, -1000));
    const AudioFrame& frame = mixer().capture_frame();
    EXPECT_EQ(32000, frame.sample_rate_hz_);
    EXPECT_EQ(2, frame.num_channels_);
    EXPECT_EQ(320, frame.samples_per_channel_);
    // The constant has passed the filters by the end of the frame.
    const int16_t left = frame.data_[2 * 319];
    const int16_t right = frame.data_[2 * 319 + 1];
    EXPECT_NEAR(swap ? -1000 : 1000, left, 20);
    EXPECT_NEAR(swap ? 1000 : -1000, right, 20);
  }
}

// Separates two kinds of unusable block: one that is too large is refused by PrepareDemux itself,
// while an empty one is accepted there and dropped only when the channel comes to encode it.
TEST_F(TransmitMixerTest, BlocksOutsideTheFrameAndEmptyBlocksSendNothing) {
  TraceCapture trace;
  Channel* channel = SendingChannel("PCMU", 8000, 1);
  // Fetched right after the channel was set up and before anything else could make another module,
  // so it stands for this channel's encoder.
  voe_test::FakeAudioCodingModule* acm = voe_test::FakeAudioCodingModule::LastMade();
  // 2000 stereo frames do not fit a frame of 3840 samples.
  EXPECT_EQ(-1, Deliver(2, 1, 1, 2000));
  EXPECT_TRUE(trace.Has("TransmitMixer::GenerateAudioFrame() invalid block", true));
  // The result is 0 although the frame ends up with no samples, so the caller cannot tell from
  // PrepareDemux that nothing will be sent.
  ASSERT_EQ(0, Deliver(1, 5, 0, 0));
  EXPECT_EQ(0, mixer().capture_frame().samples_per_channel_);
  // The capture thread's order: PrepareDemux fills the shared frame, DemuxAndMix hands it to the
  // channels, and EncodeAndSend encodes it. The fake module sees a frame only after the last step.
  mixer().DemuxAndMix();
  mixer().EncodeAndSend();
  EXPECT_TRUE(acm->added_frames.empty());
  EXPECT_TRUE(trace.Has("Channel::PrepareEncodeAndSend() invalid audio frame"));
  // A full block goes through.
  ASSERT_EQ(0, Deliver(1, 5));
  mixer().DemuxAndMix();
  mixer().EncodeAndSend();
  EXPECT_EQ(1u, acm->added_frames.size());
  channel->StopSend();
}

// Mute time works in whole frames. Of 25 ms, 10 are used up by each of the first two blocks and
// the remaining 5 still silence the whole third one, so the fourth is the first to be heard.
TEST_F(TransmitMixerTest, MuteTimeCoversTheFramesItReaches) {
  mixer().UpdateMuteMicrophoneTime(25);
  std::vector<bool> silent;
  for (int i = 0; i < 5; ++i) {
    Deliver(1, 3000);
    silent.push_back(CaptureIsSilent());
  }
  EXPECT_EQ((std::vector<bool>{true, true, true, false, false}), silent);
  // The permanent mute is separate from the timed one, which has run out by now, so this silence
  // can come only from SetMute.
  mixer().SetMute(true);
  Deliver(1, 3000);
  EXPECT_TRUE(CaptureIsSilent());
  mixer().SetMute(false);
}

// Follows a typing warning from key presses through the penalty counter to the observer, then
// repeats the presses with a threshold they cannot reach. Speech is scripted, because presses
// count only while the voice detector reports activity.
TEST_F(TransmitMixerTest, KeysPressedWhileSpeakingWarnOnceASecond) {
  voe_test::ScriptedAudioProcessing apm;
  apm.vad_activity = AudioFrame::kVadActive;
  mixer().SetAudioProcessingModule(&apm);
  RecordingObserver observer;
  ASSERT_EQ(0, mixer().RegisterVoiceEngineObserver(observer));
  // Two presses in the first frames of speech: 100 in each press's frame
  // and the next, less 1 a frame, passes 300 in the fourth frame.
  auto speak_with_presses = [&] {
    // With the default cost of 100 and decay of 1, the counter stands near 99, 198, 297 and 396
    // over the four frames, so only the last one exceeds 300. Frames 2 and 4 add their cost
    // without a new press because a press stays in effect for two frames.
    for (int frame = 1; frame <= 4; ++frame) {
      if (frame == 1 || frame == 3) EventWrapper::SetKeyPressedForTesting();
      Deliver(1, 2000);
    }
  };
  // Zeros keep every setting.
  mixer().SetTypingDetectionParameters(0, 0, 0, 0, 0);
  speak_with_presses();
  int seconds = -1;
  mixer().TimeSinceLastTyping(seconds);
  EXPECT_EQ(0, seconds);
  // The process thread's monitor reports it within a second.
  for (int i = 0; i < 300 && observer.Calls().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ((std::vector<std::pair<int, int>>{{-1, VE_TYPING_NOISE_WARNING}}), observer.Calls());

  // Silence in between, then the same with a higher threshold: no warning.
  apm.vad_activity = AudioFrame::kVadPassive;
  // 200 blocks of 10 ms without a press make the 2 whole seconds expected below. They also let the
  // penalty of the first round decay, so the second round does not start with a head start.
  for (int i = 0; i < 200; ++i) Deliver(1, 0);
  mixer().TimeSinceLastTyping(seconds);
  EXPECT_EQ(2, seconds);
  apm.vad_activity = AudioFrame::kVadActive;
  // The same presses add up to about 400 again, which stays below 1000.
  mixer().SetTypingDetectionParameters(0, 0, 1000, 0, 0);
  speak_with_presses();
  // Called directly rather than waiting for the process thread: a pending warning would be
  // reported here, and the count would rise to 2.
  mixer().OnPeriodicProcess();
  EXPECT_EQ(1u, observer.Calls().size());
  // Both objects are locals that the mixer holds by pointer. The observer goes first, since the
  // process thread may otherwise still call it.
  mixer().DeRegisterVoiceEngineObserver();
  mixer().SetAudioProcessingModule(nullptr);
}

// A warning raised while nobody listens must not be delivered later. The periodic call consumes
// it, and an observer registered afterwards hears nothing.
TEST_F(TransmitMixerTest, ASaturationWarningWithoutObserverIsDropped) {
  TraceCapture trace;
  voe_test::ScriptedAudioProcessing apm;
  apm.saturated = true;
  mixer().SetAudioProcessingModule(&apm);
  Deliver(1, 30000);
  // The first block raises the warning; the second finds it still unreported, which is what the
  // trace line records.
  Deliver(1, 30000);
  EXPECT_TRUE(trace.Has("TransmitMixer::APMProcessStream() pending saturation warning exists"));
  mixer().OnPeriodicProcess();
  apm.saturated = false;
  RecordingObserver observer;
  ASSERT_EQ(0, mixer().RegisterVoiceEngineObserver(observer));
  // A second registration is refused even for the same observer, and the first one stays in force.
  EXPECT_EQ(-1, mixer().RegisterVoiceEngineObserver(observer));
  EXPECT_EQ(VE_WRONG_STATE, statistics().LastError());
  mixer().OnPeriodicProcess();
  EXPECT_TRUE(observer.Calls().empty());
  mixer().DeRegisterVoiceEngineObserver();
  mixer().SetAudioProcessingModule(nullptr);
}

// Walks through the life of a file played as microphone: failed starts, a start, a repeated start,
// replacing, mixing, and the end reported by the player.
TEST_F(TransmitMixerTest, AFileReplacesOrJoinsTheMicrophone) {
  // A file that is not there.
  EXPECT_EQ(-1, mixer().StartPlayingFileAsMicrophone("a.wav", false, kFileFormatWav, 0, 1.0f, 0,
                                                     nullptr));
  EXPECT_EQ(VE_FILE_OPERATION_FAILED, statistics().LastError());
  EXPECT_EQ(-1, mixer().StartPlayingFileAsMicrophone(static_cast<InStream*>(nullptr),
                                                     kFileFormatWav, 0, 1.0f, 0, nullptr));
  EXPECT_EQ(VE_FILE_OPERATION_FAILED, statistics().LastError());
  // Scaling needs a running file; the two failed starts above must not have left one behind.
  EXPECT_EQ(-1, mixer().ScaleFileAsMicrophonePlayout(0.5f));
  EXPECT_EQ(VE_WRONG_STATE, statistics().LastError());

  voe_test::ScopedTestFileFactory files(true);
  ASSERT_EQ(
      0, mixer().StartPlayingFileAsMicrophone("a.wav", false, kFileFormatWav, 0, 1.0f, 0, nullptr));
  // Cleared so that the error checked below must come from the second start. That start returns 0
  // and leaves the running file playing, so only the last error tells the caller.
  statistics().SetLastError(0);
  ASSERT_EQ(
      0, mixer().StartPlayingFileAsMicrophone("a.wav", false, kFileFormatWav, 0, 1.0f, 0, nullptr));
  EXPECT_EQ(VE_ALREADY_PLAYING, statistics().LastError());
  EXPECT_EQ(1, mixer().IsPlayingFileAsMicrophone());
  EXPECT_EQ(0, mixer().ScaleFileAsMicrophonePlayout(0.5f));

  Deliver(1, 500);
  // A reference to the mixer's own frame, so the later checks through it see the newest block
  // without fetching it again.
  const AudioFrame& frame = mixer().capture_frame();
  EXPECT_EQ(80, frame.samples_per_channel_);
  // Without mixing, the file's value stands alone: the microphone's 500 is gone.
  EXPECT_EQ(voe_test::TestFilePlayer::kFactoryValue, frame.data_[79]);
  mixer().SetMixWithMicrophone(true);
  // The microphone part is resampled from 48 to 8 kHz and needs a few blocks to settle at 500,
  // hence the repeated blocks and the tolerance of 10.
  for (int i = 0; i < 3; ++i) Deliver(1, 500);
  EXPECT_NEAR(voe_test::TestFilePlayer::kFactoryValue + 500, frame.data_[79], 10);

  // The file ends by itself: the microphone is back.
  mixer().PlayFileEnded(0);
  EXPECT_EQ(0, mixer().IsPlayingFileAsMicrophone());
  // Stopping when no file plays returns 0 and reports the state only through the last error,
  // unlike StopRecordingMicrophone, which returns -1 and leaves the error alone.
  EXPECT_EQ(0, mixer().StopPlayingFileAsMicrophone());
  EXPECT_EQ(VE_WRONG_STATE, statistics().LastError());
}

TEST_F(TransmitMixerTest, RecordingTheMicrophone) {
  voe_test::ScopedTestFileFactory files;
  // An arbitrary marker: it must survive the failed stop, which shows that stopping an idle
  // recorder does not touch the last error.
  statistics().SetLastError(1234);
  EXPECT_EQ(-1, mixer().StopRecordingMicrophone());
  EXPECT_EQ(1234, statistics().LastError());
  EXPECT_FALSE(mixer().IsRecordingMic());

  CodecInst three;
  std::strcpy(three.plname, "L16");
  three.channels = 3;
  EXPECT_EQ(-1, mixer().StartRecordingMicrophone("m.wav", &three));
  EXPECT_EQ(VE_INVALID_FILE_SETTING, statistics().LastError());
  // A stream takes mono only, a file also none.
  CodecInst none = three;
  none.channels = 0;
  std::unique_ptr<FileWrapper> stream(FileWrapper::Create());
  EXPECT_EQ(-1, mixer().StartRecordingMicrophone(stream.get(), &none));
  EXPECT_EQ(VE_INVALID_FILE_SETTING, statistics().LastError());
  EXPECT_EQ(-1, mixer().StartRecordingMicrophone(static_cast<OutStream*>(nullptr), nullptr));
  EXPECT_EQ(VE_FILE_OPERATION_FAILED, statistics().LastError());
  struct FormatCase {
    const char* name;
    FileFormat format;
  } cases[] = {
      {nullptr, kFileFormatPcm16kHz}, {"pcmu", kFileFormatWav}, {"ILBC", kFileFormatCompressed}};
  // Without a codec the recording is 16 kHz PCM. Otherwise the codec's name picks the container:
  // wav for pcmu, also in lower case, and the compressed format for ILBC.
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "default");
    CodecInst codec = three;
    codec.channels = 1;
    if (c.name != nullptr) std::strcpy(codec.plname, c.name);
    ASSERT_EQ(0, mixer().StartRecordingMicrophone("m.wav", c.name != nullptr ? &codec : nullptr));
    voe_test::TestFileRecorder* recorder = voe_test::TestFileRecorder::Last();
    ASSERT_NE(nullptr, recorder);
    EXPECT_EQ(c.format, recorder->RecordingFileFormat());
    if (c.name == nullptr) {
      EXPECT_EQ(16000, recorder->codec().plfreq);
    }
    Deliver(1, 100);
    Deliver(1, 100);
    // One frame per delivered block. The recorder is inspected while the recording runs and is not
    // used after the stop.
    EXPECT_EQ(2, recorder->frames());
    EXPECT_TRUE(mixer().IsRecordingMic());
    ASSERT_EQ(0, mixer().StopRecordingMicrophone());
  }
  // Zero channels, refused for a stream above, are accepted for a file name. This recording is
  // left running so that only the callback below can end it.
  ASSERT_EQ(0, mixer().StartRecordingMicrophone("m.wav", &none));
  // The recorder's end stops the recording.
  mixer().RecordFileEnded(static_cast<int32_t>(harness_.shared().instance_id() + 1025));
  EXPECT_FALSE(mixer().IsRecordingMic());
}

// The hook runs on the finished mono block before the channels get it, with channel -1 because the
// signal belongs to no single channel. It works in place: the sample it writes is found in the
// capture frame.
TEST_F(TransmitMixerTest, TheHookSeesTheMixedCaptureSignal) {
  TransmitMixerTestHook hook;
  ASSERT_EQ(0, mixer().RegisterExternalMediaProcessing(hook));
  Deliver(1, 100);
  EXPECT_EQ(-1, hook.seen_channel);
  EXPECT_EQ(kRecordingAllChannelsMixed, hook.seen_type);
  EXPECT_EQ(80, hook.seen_length);
  EXPECT_EQ(8000, hook.seen_rate);
  EXPECT_FALSE(hook.seen_stereo);
  EXPECT_EQ(4321, mixer().capture_frame().data_[0]);
  ASSERT_EQ(0, mixer().DeRegisterExternalMediaProcessing());
  // Reset by hand, so the unchanged value after the next block proves that the hook was not called
  // again.
  hook.seen_type = -1;
  Deliver(1, 100);
  EXPECT_EQ(-1, hook.seen_type);
}

}  // namespace
}  // namespace voe
}  // namespace morva
