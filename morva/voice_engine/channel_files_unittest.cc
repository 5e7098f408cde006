/*
 * Drives one channel's file playback and recording through the engine harness, with a fake audio
 * coding module in the place of the codecs. Frames sent through the harness arrive in the module's
 * added_frames, where SentSample reads them, while Played pulls one block from the playout side.
 * Some tests install a factory of test players and recorders and use names of files that do not
 * exist; others write real WAV files to a temporary directory to see them end. The last error
 * persists between calls, so it is usually reset before the call whose code is checked.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/media_file/mediafiletestsupport.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/statistics.h"
#include "morva/voice_engine/testing/engine_harness.h"
#include "morva/voice_engine/testing/fake_audio_coding_module.h"
#include "morva/voice_engine/testing/one_channel_test.h"
#include "morva/voice_engine/testing/test_file_objects.h"
#include "morva/voice_engine/testing/test_signals.h"
#include "morva/voice_engine/testing/trace_capture.h"
#include "morva/voice_engine/voice_engine_defines.h"

namespace morva {
namespace voe {
namespace {

using voe_test::FakeAudioCodingModule;

// A player that gives half of each 10 ms block.
class ChannelFilesShortPlayer : public voe_test::TestFilePlayer {
 public:
  ChannelFilesShortPlayer() : TestFilePlayer(16000, 100) {}
  // At 16 kHz a block of 160 samples is reported as 80. Returning 0 makes the pull count as
  // successful, so that only the channel's length check can turn the block away.
  int32_t Get10msAudioFromFile(int16_t* out, int& length, int frequency) override {
    TestFilePlayer::Get10msAudioFromFile(out, length, frequency);
    length /= 2;
    return 0;
  }
};

// The copy needs a name that fits into plname with its terminator; the tests use names of at most
// four letters. The payload type is 0 for every codec made here.
CodecInst ChannelFilesCodec(const char* name, int freq, int pacsize, int channels, int rate) {
  CodecInst codec;
  codec.pltype = 0;
  std::strcpy(codec.plname, name);
  codec.plfreq = freq;
  codec.pacsize = pacsize;
  codec.channels = channels;
  codec.rate = rate;
  return codec;
}

// Adds a trace capture and a temporary directory to the one-channel fixture, from which the
// channel, the harness and the fake module come.
class ChannelFilesTest : public voe_test::OneChannelTest {
 protected:
  // A 16 kHz mono WAV file of |blocks| 10 ms blocks of |value|.
  std::string WavOf(const char* name, int blocks, int16_t value) {
    // At 16 kHz, 10 ms are 160 samples, so two blocks make a file of 320. The same name can be
    // given to dir_.Path later to play the file again.
    const std::string path = dir_.Path(name);
    mediafile_test::WriteFileBytes(
        path, mediafile_test::WavFile(1, 1, 16000, 16,
                                      mediafile_test::SamplesAsBytes(std::vector<int16_t>(
                                          static_cast<size_t>(blocks) * 160, value))));
    return path;
  }
  // What the encoder got from the last send.
  int16_t SentSample(int index) const { return acm_module_->added_frames.back().data_[index]; }
  // Each call uses up 10 ms of a running local file, so the order and number of calls matter in
  // the tests. One sample stands for the block, as the signals are constant.
  int16_t Played() {
    AudioFrame out;
    EXPECT_EQ(0, harness_.PlayoutFrame(16000, 1, out));
    return out.data_[20];
  }

  voe_test::TraceCapture trace_;
  mediafile_test::TestDir dir_;
};

TEST_F(ChannelFilesTest, SecondStartsKeepTheRunningFile) {
  voe_test::ScopedTestFileFactory files(true);
  ASSERT_EQ(0, channel_->StartPlayingFileAsMicrophone("a.wav", false, kFileFormatWav, 0, 1.0f, 0,
                                                      nullptr));
  // Remembered to show below that the refused start did not even create a second player.
  voe_test::TestFilePlayer* first = voe_test::TestFilePlayer::Last();
  statistics().SetLastError(0);
  // As microphone: a warning and 0.
  EXPECT_EQ(0, channel_->StartPlayingFileAsMicrophone("b.wav", false, kFileFormatWav, 0, 1.0f, 0,
                                                      nullptr));
  EXPECT_EQ(VE_ALREADY_PLAYING, statistics().LastError());
  EXPECT_EQ(first, voe_test::TestFilePlayer::Last());
  EXPECT_EQ(1, channel_->IsPlayingFileAsMicrophone());

  // Locally: an error and -1.
  ASSERT_EQ(0,
            channel_->StartPlayingFileLocally("c.wav", false, kFileFormatWav, 0, 1.0f, 0, nullptr));
  // Both refusals leave the same code, so without this reset the earlier one could pass for the
  // one expected here.
  statistics().SetLastError(0);
  EXPECT_EQ(-1,
            channel_->StartPlayingFileLocally("d.wav", false, kFileFormatWav, 0, 1.0f, 0, nullptr));
  EXPECT_EQ(VE_ALREADY_PLAYING, statistics().LastError());
  EXPECT_EQ(1, channel_->IsPlayingFileLocally());
}

TEST_F(ChannelFilesTest, BadStartsAreRefusedWithTheirCodes) {
  // Has no content, which does not matter: the format is refused before the stream is opened.
  mediafile_test::MemoryInStream empty(mediafile_test::Bytes{});
  // A valid file, so that the unknown format is the only reason for the refusal.
  const std::string wav = WavOf("f.wav", 1, 1);
  struct Case {
    const char* what;
    std::function<int32_t()> start;
    int error;
  } cases[] = {
      {"missing file",
       [&] {
         return channel_->StartPlayingFileLocally(dir_.Path("none.wav").c_str(), false,
                                                  kFileFormatWav, 0, 1.0f, 0, nullptr);
       },
       VE_FILE_OPERATION_FAILED},
      {"null stream",
       [&] {
         // A bare nullptr fits both overloads; the format in second place selects the one with a
         // stream.
         return channel_->StartPlayingFileLocally(nullptr, kFileFormatWav, 0, 1.0f, 0, nullptr);
       },
       VE_FILE_OPERATION_FAILED},
      {"format 5",
       [&] {
         return channel_->StartPlayingFileAsMicrophone(
             wav.c_str(), false, static_cast<FileFormat>(5), 0, 1.0f, 0, nullptr);
       },
       VE_BAD_ARGUMENT},
      {"format 10",
       [&] {
         return channel_->StartPlayingFileAsMicrophone(&empty, static_cast<FileFormat>(10), 0, 1.0f,
                                                       0, nullptr);
       },
       VE_BAD_ARGUMENT},
  };
  // The starts are wrapped in functions so that each runs here, after the reset, and not while the
  // table is built.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    statistics().SetLastError(0);
    EXPECT_EQ(-1, c.start());
    EXPECT_EQ(c.error, statistics().LastError());
  }
  // The failed starts must leave both flags clear, or the next start would be taken for a second
  // one.
  EXPECT_EQ(0, channel_->IsPlayingFileLocally());
  EXPECT_EQ(0, channel_->IsPlayingFileAsMicrophone());
  // Stopping what does not play: a warning and 0.
  EXPECT_EQ(0, channel_->StopPlayingFileLocally());
  // No reset is needed: the last case left VE_BAD_ARGUMENT, so this code can only come from the
  // stop.
  EXPECT_EQ(VE_WRONG_STATE, statistics().LastError());
  EXPECT_EQ(-1, channel_->ScaleLocalFilePlayout(0.5f));
  // A value no position would have, to show that a failed call does not write to it.
  int position = -7;
  EXPECT_EQ(-1, channel_->GetLocalPlayoutPosition(position));
  EXPECT_EQ(-7, position);
}

TEST_F(ChannelFilesTest, ALocalFileStartedBeforePlayoutIsHeardOncePlayoutStarts) {
  voe_test::ScopedTestFileFactory files(true);
  // The decoded audio is silent, so anything heard comes from the file.
  acm_module_->playout_value = 0;
  ASSERT_EQ(0, channel_->StartPlayingFileLocally("local.wav", false, kFileFormatWav, 0, 1.0f, 0,
                                                 nullptr));
  // The file counts as playing, but the channel is not yet in the mixer. Starting the playout
  // below registers it.
  EXPECT_EQ(0, Played());
  ASSERT_EQ(0, channel_->StartPlayout());
  EXPECT_EQ(voe_test::TestFilePlayer::kFactoryValue, Played());
  EXPECT_EQ(0, channel_->StopPlayingFileLocally());
  EXPECT_EQ(0, Played());
  channel_->StopPlayout();
}

TEST_F(ChannelFilesTest, TheMicrophoneComesBackWhenTheInputFileEnds) {
  ASSERT_EQ(0, channel_->StartPlayingFileAsMicrophone(WavOf("mic.wav", 2, 5000).c_str(), false,
                                                      kFileFormatWav, 0, 1.0f, 0, nullptr));
  std::vector<int16_t> sent;
  // Four blocks are sent over a file of two, to catch both the change back to the microphone and
  // the block after it.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(0, harness_.SendFrame(channel_id_, voe_test::ConstantFrame(16000, 100)));
    sent.push_back(SentSample(10));
  }
  EXPECT_EQ((std::vector<int16_t>{5000, 5000, 100, 100}), sent);
  // No stop was called; the player's end callback cleared the flag.
  EXPECT_EQ(0, channel_->IsPlayingFileAsMicrophone());
  // The ended player goes at the next start, which plays again.
  ASSERT_EQ(0, channel_->StartPlayingFileAsMicrophone(dir_.Path("mic.wav").c_str(), false,
                                                      kFileFormatWav, 0, 1.0f, 0, nullptr));
  ASSERT_EQ(0, harness_.SendFrame(channel_id_, voe_test::ConstantFrame(16000, 100)));
  EXPECT_EQ(5000, SentSample(10));
}

TEST_F(ChannelFilesTest, MixingAddsTheFileToBothChannelsWithSaturation) {
  voe_test::ScopedTestFileFactory files(true);
  ASSERT_EQ(0, channel_->StartPlayingFileAsMicrophone("mic.wav", false, kFileFormatWav, 0, 1.0f, 0,
                                                      nullptr));
  // Off: the file alone, mono.
  ASSERT_EQ(0, harness_.SendFrame(channel_id_, voe_test::ConstantFrame(16000, 32000, 2)));
  EXPECT_EQ(1, acm_module_->added_frames.back().num_channels_);
  EXPECT_EQ(voe_test::TestFilePlayer::kFactoryValue, SentSample(0));
  // The last sample of a mono block of 160; the file fills the frame to its end.
  EXPECT_EQ(voe_test::TestFilePlayer::kFactoryValue, SentSample(159));

  // Switched while the file plays; the next frame is already mixed, and keeps the microphone's two
  // channels.
  channel_->SetMixWithMicrophone(true);
  ASSERT_EQ(0, harness_.SendFrame(channel_id_, voe_test::ConstantFrame(16000, 32000, 2)));
  EXPECT_EQ(2, acm_module_->added_frames.back().num_channels_);
  EXPECT_EQ(32767, SentSample(0));    // left
  EXPECT_EQ(32767, SentSample(1));    // right
  // The stereo block has 2 times 160 interleaved samples, so 319 is the last index. At every place
  // checked, 32000 plus the file's 1000 would be 33000 and is clipped.
  EXPECT_EQ(32767, SentSample(319));  // the block's end
  ASSERT_EQ(0, harness_.SendFrame(channel_id_, voe_test::ConstantFrame(16000, -200, 2)));
  // -200 plus 1000 stays in range, so the plain sum is sent.
  EXPECT_EQ(800, SentSample(0));
  EXPECT_EQ(800, SentSample(1));
}

TEST_F(ChannelFilesTest, ABlockOfTheWrongLengthIsPlayedWithoutTheFile) {
  // The channel takes the player over and destroys it, so the test does not delete it.
  channel_->SetOutputFilePlayerForTesting(new ChannelFilesShortPlayer);
  AudioFrame frame;
  frame.sample_rate_hz_ = 16000;
  // Still 0: a file that cannot be mixed does not fail the channel's playout. The sample checked
  // next is the decoded value alone.
  ASSERT_EQ(0, channel_->GetAudioFrame(0, frame));
  EXPECT_EQ(acm_module_->playout_value, frame.data_[10]);
  EXPECT_TRUE(
      trace_.Has("Channel::MixAudioWithFile() samples_per_channel_(160) != fileSamples(80)"));
}

TEST_F(ChannelFilesTest, RecordingCodecsGiveTheirFileForms) {
  voe_test::ScopedTestFileFactory files;
  const CodecInst stereo_pcmu = ChannelFilesCodec("PCMU", 8000, 160, 2, 64000);
  ASSERT_EQ(0, channel_->StartRecordingPlayout("out.wav", &stereo_pcmu));
  ASSERT_NE(nullptr, voe_test::TestFileRecorder::Last());
  EXPECT_EQ(kFileFormatWav, voe_test::TestFileRecorder::Last()->RecordingFileFormat());
  EXPECT_EQ(2, voe_test::TestFileRecorder::Last()->codec().channels);
  // Already recording: 0, the recording goes on.
  EXPECT_EQ(0, channel_->StartRecordingPlayout("other.wav", nullptr));
  EXPECT_EQ("out.wav", voe_test::TestFileRecorder::Last()->file_name());
  ASSERT_EQ(0, channel_->StopRecordingPlayout());

  mediafile_test::MemoryOutStream stream;
  // The codec accepted for the named file above is refused for a stream.
  EXPECT_EQ(-1, channel_->StartRecordingPlayout(&stream, &stereo_pcmu));
  EXPECT_EQ(VE_INVALID_FILE_SETTING, statistics().LastError());
  // Zero and three channels lie just outside the one and two that the accepted codecs here have.
  const CodecInst no_channels = ChannelFilesCodec("L16", 16000, 160, 0, 256000);
  EXPECT_EQ(-1, channel_->StartRecordingPlayout("out.wav", &no_channels));
  const CodecInst three = ChannelFilesCodec("L16", 16000, 160, 3, 256000);
  EXPECT_EQ(-1, channel_->StartRecordingPlayout("out.wav", &three));
  EXPECT_EQ(VE_INVALID_FILE_SETTING, statistics().LastError());

  const CodecInst ilbc = ChannelFilesCodec("iLBC", 8000, 240, 1, 13300);
  ASSERT_EQ(0, channel_->StartRecordingPlayout(&stream, &ilbc));
  EXPECT_EQ(kFileFormatCompressed, voe_test::TestFileRecorder::Last()->RecordingFileFormat());
  ASSERT_EQ(0, channel_->StopRecordingPlayout());

  // Without a codec: 16 kHz L16 into a raw file.
  ASSERT_EQ(0, channel_->StartRecordingPlayout("raw.pcm", nullptr));
  EXPECT_EQ(kFileFormatPcm16kHz, voe_test::TestFileRecorder::Last()->RecordingFileFormat());
  EXPECT_EQ(16000, voe_test::TestFileRecorder::Last()->codec().plfreq);
  AudioFrame frame;
  frame.sample_rate_hz_ = 16000;
  // One block pulled from the channel must reach the recorder as exactly one frame.
  ASSERT_EQ(0, channel_->GetAudioFrame(0, frame));
  EXPECT_EQ(1, voe_test::TestFileRecorder::Last()->frames());
  ASSERT_EQ(0, channel_->StopRecordingPlayout());

  // Stopping again: -1, the last error kept.
  statistics().SetLastError(VE_INVALID_FILE_SETTING);
  EXPECT_EQ(-1, channel_->StopRecordingPlayout());
  EXPECT_EQ(VE_INVALID_FILE_SETTING, statistics().LastError());
}

TEST_F(ChannelFilesTest, ALocalFileThatEndsLeavesTheChannelMixed) {
  acm_module_->playout_value = 0;
  ASSERT_EQ(0, channel_->StartPlayout());
  ASSERT_EQ(0, channel_->StartPlayingFileLocally(WavOf("local.wav", 2, 3000).c_str(), false,
                                                 kFileFormatWav, 0, 1.0f, 0, nullptr));
  int position = -1;
  // Asked before any audio is pulled, so the position is still the start. One block later it is
  // 10.
  ASSERT_EQ(0, channel_->GetLocalPlayoutPosition(position));
  EXPECT_EQ(0, position);
  EXPECT_EQ(3000, Played());
  ASSERT_EQ(0, channel_->GetLocalPlayoutPosition(position));
  EXPECT_EQ(10, position);
  EXPECT_EQ(3000, Played());
  // The third block lies past the end of the two-block file, and the decoder is silent, so nothing
  // is heard.
  EXPECT_EQ(0, Played());
  EXPECT_EQ(0, channel_->IsPlayingFileLocally());
  // Not playing: the stop changes nothing and the channel is still heard.
  EXPECT_EQ(0, channel_->StopPlayingFileLocally());
  EXPECT_EQ(VE_WRONG_STATE, statistics().LastError());
  // Makes the decoded audio audible, to show that the channel itself stayed in the mix after its
  // file ended.
  acm_module_->playout_value = 700;
  EXPECT_EQ(700, Played());
  // A new local file is started and stopped as usual.
  ASSERT_EQ(0, channel_->StartPlayingFileLocally(dir_.Path("local.wav").c_str(), false,
                                                 kFileFormatWav, 0, 0.5f, 0, nullptr));
  // The file's 3000 scaled by 0.5 is 1500, added to the decoded 700.
  EXPECT_EQ(700 + 1500, Played());
  EXPECT_EQ(0, channel_->StopPlayingFileLocally());
  // Back among the named participants, ramped in by the mixer.
  Played();
  EXPECT_EQ(700, Played());
  channel_->StopPlayout();
}

}  // namespace
}  // namespace voe
}  // namespace morva
