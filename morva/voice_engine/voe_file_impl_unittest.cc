/*
 * Checks the conversions, playing and recording of the engine's file interface through its public
 * calls. The conversion tests run without an initialised engine: they write samples to a test
 * folder or a memory stream, convert them and compare the bytes, or the signal where the codec
 * loses some. The play and record tests put test players and recorders in place of the real ones
 * and judge by what the channels send, by the audio device's state or by the status calls.
 * Failures show in the return value, the engine's last error and its trace. GoogleTest builds a
 * new fixture, and so a new engine, for each test.
 */
#include "morva/voice_engine/voe_file_impl.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_device/audiodevicemodule.h"
#include "morva/media_file/mediafiletestsupport.h"
#include "morva/voice_engine/testing/api_rows.h"
#include "morva/voice_engine/testing/test_file_objects.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voe_external_media.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {
namespace {

namespace mft = mediafile_test;

// A 440 Hz tone at 16 kHz, |samples| long.
std::vector<int16_t> VoEFileConvertTone(int samples) {
  std::vector<int16_t> tone(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    // The peak of 8000 stays well inside int16_t. One period is 16000 / 440, about 36.4 samples,
    // so a 160-sample block holds 4.4 periods: a lost or repeated block shifts the wave and shows
    // in a comparison.
    tone[static_cast<size_t>(i)] =
        static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / 16000.0));
  }
  return tone;
}

// The bytes of the WAV's "data" chunk; empty when there is none.
mft::Bytes VoEFileWavData(const mft::Bytes& wav) {
  for (const mft::RiffEntry& entry : mft::WalkRiff(wav)) {
    if (entry.tag == "data") {
      // A RIFF chunk opens with a four-byte tag and a four-byte size, so the samples start 8 bytes
      // after the entry's offset and run for its size. The first "data" chunk wins.
      return mft::Bytes(wav.begin() + static_cast<std::ptrdiff_t>(entry.offset + 8),
                        wav.begin() + static_cast<std::ptrdiff_t>(entry.offset + 8 + entry.size));
    }
  }
  return {};
}

// Holds a reference to the file interface for the length of a test. api_ must be declared before
// file_: members are built in that order and file_'s initialiser calls api_.engine(). The
// destructor's body gives the reference back while the engine is still alive.
class VoEFileConvertTest : public ::testing::Test {
 protected:
  VoEFileConvertTest() : file_(VoEFile::GetInterface(api_.engine())) {}
  ~VoEFileConvertTest() override { file_->Release(); }

  voe_test::ApiTestEngine api_;
  VoEFile* file_;
  mft::TestDir dir_;
};

// Runs before Init: the conversions need no initialised engine.
TEST_F(VoEFileConvertTest, PcmToWavDropsThePartialLastBlock) {
  // 16080 samples are 100 blocks of 160 (10 ms at 16 kHz) and 80 over. The converter works in
  // whole blocks, so those 80 must not reach the WAV.
  const std::vector<int16_t> tone = VoEFileConvertTone(16080);
  mft::WriteFileBytes(dir_.Path("in.pcm"), mft::SamplesAsBytes(tone));
  ASSERT_EQ(0, file_->ConvertPCMToWAV(dir_.Path("in.pcm").c_str(), dir_.Path("out.wav").c_str()));

  const mft::Bytes wav = mft::ReadFileBytes(dir_.Path("out.wav"));
  // A plain PCM header takes 44 bytes. Asserting the size first keeps the fixed offsets read below
  // inside the buffer.
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ("RIFF", mft::TagAt(wav, 0));
  EXPECT_EQ("WAVE", mft::TagAt(wav, 8));
  EXPECT_EQ(1, mft::LoadLE16(wav, 20));  // PCM
  EXPECT_EQ(1, mft::LoadLE16(wav, 22));  // mono
  EXPECT_EQ(16000u, mft::LoadLE32(wav, 24));
  EXPECT_EQ(16, mft::LoadLE16(wav, 34));
  const mft::Bytes data = VoEFileWavData(wav);
  // The chunk must count whole blocks alone: 32000 bytes, not the input's 32160.
  ASSERT_EQ(100u * 160u * 2u, data.size());
  EXPECT_EQ(std::vector<int16_t>(tone.begin(), tone.begin() + 16000),
            mft::BytesAsSamples(data.data(), data.size()));
}

TEST_F(VoEFileConvertTest, PcmThroughWavBackToPcmByteForByte) {
  // 3200 samples are exactly 20 blocks of 160, so no tail is dropped and the round trip can give
  // back the same bytes.
  const mft::Bytes pcm = mft::SamplesAsBytes(VoEFileConvertTone(3200));
  mft::WriteFileBytes(dir_.Path("in.pcm"), pcm);
  ASSERT_EQ(0, file_->ConvertPCMToWAV(dir_.Path("in.pcm").c_str(), dir_.Path("mid.wav").c_str()));
  ASSERT_EQ(0, file_->ConvertWAVToPCM(dir_.Path("mid.wav").c_str(), dir_.Path("out.pcm").c_str()));
  EXPECT_EQ(pcm, mft::ReadFileBytes(dir_.Path("out.pcm")));

  // The stream forms give the same bytes.
  mft::MemoryInStream pcm_in(pcm);
  mft::MemoryOutStream wav_out;
  ASSERT_EQ(0, file_->ConvertPCMToWAV(&pcm_in, &wav_out));
  EXPECT_EQ(mft::ReadFileBytes(dir_.Path("mid.wav")), wav_out.data());
  mft::MemoryInStream wav_in(wav_out.data());
  mft::MemoryOutStream pcm_out;
  ASSERT_EQ(0, file_->ConvertWAVToPCM(&wav_in, &pcm_out));
  EXPECT_EQ(pcm, pcm_out.data());
}

TEST_F(VoEFileConvertTest, CompressedRoundTripKeepsTheSignal) {
  // 240 samples at 8000 Hz make a 30 ms frame; at 50 bytes a frame that is about 13300 bit/s. The
  // tone is at 16 kHz, so the signal is resampled on the way in and again on the way out.
  CodecInst ilbc = mft::TestCodec("iLBC", 8000, 240);
  ilbc.pltype = 102;
  ilbc.rate = 13300;
  const std::vector<int16_t> tone = VoEFileConvertTone(16000);
  mft::WriteFileBytes(dir_.Path("in.pcm"), mft::SamplesAsBytes(tone));
  ASSERT_EQ(0, file_->ConvertPCMToCompressed(dir_.Path("in.pcm").c_str(),
                                             dir_.Path("mid.cmp").c_str(), &ilbc));
  const mft::Bytes compressed = mft::ReadFileBytes(dir_.Path("mid.cmp"));
  // Header line, then 30 ms frames of 50 bytes: far smaller than the input.
  ASSERT_GT(compressed.size(), 9u);
  EXPECT_EQ(0, std::memcmp(compressed.data(), "#!iLBC30\n", 9));
  // One second needs at most 34 frames, about 1700 bytes with the header line, against a limit of
  // 32000 / 10 = 3200.
  EXPECT_LT(compressed.size(), tone.size() * 2 / 10);

  mft::MemoryInStream in(compressed);
  mft::MemoryOutStream out;
  ASSERT_EQ(0, file_->ConvertCompressedToPCM(&in, &out));
  const std::vector<int16_t> back = mft::BytesAsSamples(out.data().data(), out.data().size());
  // The codec need not return the exact length. This lower bound also gives the search below
  // enough to work on: even at the largest lag more than 9000 sample pairs are summed.
  ASSERT_GE(back.size(), 12000u);
  // The last 30 ms frame may be padded out.
  ASSERT_LE(back.size(), tone.size() + 2 * 480);
  // The codec's delay is short of 10 ms at 16 kHz: search the lag.
  double best = 0.0;
  // Normalised correlation at each lag: 1 means the same shape whatever the loudness, so a change
  // of gain does not count against the codec. The 400 lags span 25 ms, or 11 periods of the tone.
  for (size_t lag = 0; lag < 400; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    // Starts 125 ms in, past the onset of the signal. The second bound keeps the shifted index
    // inside back.
    for (size_t i = 2000; i < tone.size() && i + lag < back.size(); ++i) {
      xy += double(tone[i]) * back[i + lag];
      xx += double(tone[i]) * tone[i];
      yy += double(back[i + lag]) * back[i + lag];
    }
    // A silent output makes yy zero; skipping it avoids a division by zero and leaves best at 0,
    // which fails the check below.
    if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
  }
  EXPECT_GE(best, 0.7);
}

TEST_F(VoEFileConvertTest, NullStreamsFailAndKeepTheLastError) {
  // A failed open sets the last error to a known value first. The null-stream calls below must
  // still show that value, reporting their own failure by -1 and the trace.
  ASSERT_EQ(-1, file_->ConvertWAVToPCM("/nonexistent/in.wav", dir_.Path("out.pcm").c_str()));
  ASSERT_EQ(VE_FILE_OPERATION_FAILED, api_.LastError());
  CodecInst ilbc = mft::TestCodec("iLBC", 8000, 240);
  mft::MemoryInStream in(mft::Bytes(320, 0));
  mft::MemoryOutStream out;
  const std::vector<std::function<int(InStream*, OutStream*)>> rows = {
      [&](InStream* i, OutStream* o) { return file_->ConvertPCMToWAV(i, o); },
      [&](InStream* i, OutStream* o) { return file_->ConvertWAVToPCM(i, o); },
      [&](InStream* i, OutStream* o) { return file_->ConvertPCMToCompressed(i, o, &ilbc); },
      [&](InStream* i, OutStream* o) { return file_->ConvertCompressedToPCM(i, o); },
  };
  for (size_t row = 0; row < rows.size(); ++row) {
    SCOPED_TRACE(row);
    // Cleared for each row, or the message left by the row before would satisfy the check.
    api_.trace().Clear();
    EXPECT_EQ(-1, rows[row](nullptr, &out));
    EXPECT_EQ(-1, rows[row](&in, nullptr));
    EXPECT_TRUE(api_.trace().Has("invalid stream handles"));
    EXPECT_EQ(VE_FILE_OPERATION_FAILED, api_.LastError());
  }
  // Each row had this stream along with a null input, so it must still be empty: nothing is
  // written once a handle is missing.
  EXPECT_TRUE(out.data().empty());
}

TEST_F(VoEFileConvertTest, MissingInputOrUnwritableOutputFails) {
  CodecInst ilbc = mft::TestCodec("iLBC", 8000, 240);
  const std::string missing = dir_.Path("missing.raw");
  const std::string out = dir_.Path("out.raw");
  mft::WriteFileBytes(dir_.Path("in.pcm"), mft::SamplesAsBytes(VoEFileConvertTone(1600)));
  const std::string in = dir_.Path("in.pcm");
  const std::string nowhere = dir_.Path("no/such/folder/out.raw");
  // op is both the label of a failing row and the start of the trace message expected from it, so
  // the trace must name the conversion that was called.
  struct Row {
    std::function<int(const char*, const char*)> call;
    const char* op;
  };
  const std::vector<Row> rows = {
      {[&](const char* i, const char* o) { return file_->ConvertPCMToWAV(i, o); },
       "ConvertPCMToWAV"},
      {[&](const char* i, const char* o) { return file_->ConvertWAVToPCM(i, o); },
       "ConvertWAVToPCM"},
      {[&](const char* i, const char* o) { return file_->ConvertPCMToCompressed(i, o, &ilbc); },
       "ConvertPCMToCompressed"},
      {[&](const char* i, const char* o) { return file_->ConvertCompressedToPCM(i, o); },
       "ConvertCompressedToPCM"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.op);
    api_.trace().Clear();
    EXPECT_EQ(-1, row.call(missing.c_str(), out.c_str()));
    EXPECT_EQ(VE_FILE_OPERATION_FAILED, api_.LastError());
    EXPECT_TRUE(api_.Recorded(std::string(row.op) + " failed to create player object"));
    // A null name ends as a missing file does, with VE_FILE_OPERATION_FAILED and not
    // VE_BAD_ARGUMENT.
    EXPECT_EQ(-1, row.call(nullptr, out.c_str()));
    EXPECT_EQ(VE_FILE_OPERATION_FAILED, api_.LastError());
  }
  // The raw PCM rows open their input; then the output folder is missing.
  for (size_t row : {0u, 2u}) {
    api_.trace().Clear();
    EXPECT_EQ(-1, rows[row].call(in.c_str(), nowhere.c_str()));
    EXPECT_TRUE(api_.Recorded(std::string(rows[row].op) + " failed to create recorder object"));
  }
}

TEST_F(VoEFileConvertTest, WriteFailureStopsTheConversion) {
  const mft::Bytes pcm = mft::SamplesAsBytes(VoEFileConvertTone(16000));
  mft::MemoryInStream in(pcm);
  // Room for the header and a few blocks only.
  mft::MemoryOutStream out(44 + 5 * 320);
  EXPECT_EQ(-1, file_->ConvertPCMToWAV(&in, &out));
  EXPECT_EQ(VE_FILE_OPERATION_FAILED, api_.LastError());
  EXPECT_TRUE(api_.Recorded("ConvertPCMToWAV failed during conversion (write frame)"));
}

TEST_F(VoEFileConvertTest, CompressionRecordIsRequired) {
  mft::WriteFileBytes(dir_.Path("in.pcm"), mft::SamplesAsBytes(VoEFileConvertTone(1600)));
  // Streams and input file are good here, so the null codec record is the only fault. It has its
  // own error, VE_BAD_ARGUMENT, unlike the file failures above.
  mft::MemoryInStream in(mft::Bytes(320, 0));
  mft::MemoryOutStream out;
  EXPECT_EQ(-1, file_->ConvertPCMToCompressed(&in, &out, nullptr));
  EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
  EXPECT_EQ(-1, file_->ConvertPCMToCompressed(dir_.Path("in.pcm").c_str(),
                                              dir_.Path("out.cmp").c_str(), nullptr));
  EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
  EXPECT_TRUE(out.data().empty());
}

// Notes for each block a channel sends whether it is the test file's
// constant throughout (the microphone, a tone, is processed and never is).
class VoEFileSendHook : public ExternalMediaProcess {
 public:
  void Process(int, ProcessingTypes, int16_t audio10ms[], int length, int, bool) override {
    // Starting from length > 0 makes an empty block count as not the file's. After that a single
    // differing sample, such as one with the microphone mixed in, turns the answer false for good.
    bool file_alone = length > 0;
    for (int i = 0; i < length; ++i) {
      file_alone = file_alone && audio10ms[i] == voe_test::TestFilePlayer::kFactoryValue;
    }
    blocks.push_back(file_alone);
  }
  std::vector<bool> blocks;
};

// Like the conversion fixture, but with the test factory in place before the engine is built. That
// is why names such as "music.wav" can start playing though no test writes such a file.
class VoEFilePlayTest : public ::testing::Test {
 protected:
  VoEFilePlayTest() : file_(VoEFile::GetInterface(api_.engine())) {}
  ~VoEFilePlayTest() override { file_->Release(); }

  // The test players and recorders outlive the engine.
  voe_test::ScopedTestFileFactory files_{true};
  voe_test::ApiTestEngine api_;
  VoEFile* file_;
  mft::TestDir dir_;
};

TEST_F(VoEFilePlayTest, RowsNeedInitAndTheirChannel) {
  mft::MemoryInStream in(mft::Bytes{});
  mft::MemoryOutStream out;
  // Each row calls one method on the channel it is given. The trailing false marks the microphone
  // recordings, which take no channel and ignore the argument.
  const std::vector<voe_test::ApiRow> rows = {
      {"StartPlayingFileLocally(stream)",
       [&](int ch) { return file_->StartPlayingFileLocally(ch, &in, 1, 1.0f, 0, 0); }},
      {"StartPlayingFileLocally(file)",
       [&](int ch) { return file_->StartPlayingFileLocally(ch, "a.wav", false, 1, 1.0f, 0, 0); }},
      {"StopPlayingFileLocally", [&](int ch) { return file_->StopPlayingFileLocally(ch); }},
      {"IsPlayingFileLocally", [&](int ch) { return file_->IsPlayingFileLocally(ch); }},
      {"ScaleLocalFilePlayout", [&](int ch) { return file_->ScaleLocalFilePlayout(ch, 0.5f); }},
      {"StartPlayingFileAsMicrophone(stream)",
       [&](int ch) { return file_->StartPlayingFileAsMicrophone(ch, &in, false, 1, 1.0f); }},
      {"StartPlayingFileAsMicrophone(file)",
       [&](int ch) {
         return file_->StartPlayingFileAsMicrophone(ch, "a.wav", false, false, 1, 1.0f);
       }},
      {"StopPlayingFileAsMicrophone",
       [&](int ch) { return file_->StopPlayingFileAsMicrophone(ch); }},
      {"IsPlayingFileAsMicrophone", [&](int ch) { return file_->IsPlayingFileAsMicrophone(ch); }},
      {"ScaleFileAsMicrophonePlayout",
       [&](int ch) { return file_->ScaleFileAsMicrophonePlayout(ch, 0.5f); }},
      {"StartRecordingPlayout(stream)",
       [&](int ch) { return file_->StartRecordingPlayout(ch, &out, nullptr); }},
      {"StartRecordingPlayout(file)",
       [&](int ch) { return file_->StartRecordingPlayout(ch, "o.wav", nullptr, -1); }},
      {"StopRecordingPlayout", [&](int ch) { return file_->StopRecordingPlayout(ch); }},
      {"StartRecordingMicrophone(stream)",
       [&](int) { return file_->StartRecordingMicrophone(&out, nullptr); }, false},
      {"StartRecordingMicrophone(file)",
       [&](int) { return file_->StartRecordingMicrophone("m.wav", nullptr, -1); }, false},
      {"StopRecordingMicrophone", [&](int) { return file_->StopRecordingMicrophone(); }, false},
  };
  EXPECT_EQ("", voe_test::ApiRowStateAndChannelFaults(api_.base(), rows));
  int position = -1;
  // GetPlaybackPosition is not among the rows, so its channel check is made here; no channel 99 is
  // created.
  EXPECT_EQ(-1, file_->GetPlaybackPosition(99, position));
  EXPECT_EQ(VE_CHANNEL_NOT_FOUND, api_.LastError());
}

TEST_F(VoEFilePlayTest, FileDurationNeedsNoInit) {
  const std::vector<int16_t> tone = VoEFileConvertTone(16000);
  mft::WriteFileBytes(dir_.Path("one.wav"),
                      mft::WavFile(1, 1, 16000, 16, mft::SamplesAsBytes(tone)));
  int duration = -1;
  ASSERT_EQ(0, file_->GetFileDuration(dir_.Path("one.wav").c_str(), duration, 1));
  // 16000 samples at 16000 Hz last 1000 ms.
  EXPECT_EQ(1000, duration);
  duration = -1;
  EXPECT_EQ(-1, file_->GetFileDuration(dir_.Path("none.wav").c_str(), duration, 1));
  EXPECT_EQ(VE_FILE_OPERATION_FAILED, api_.LastError());
  // On failure the output argument keeps the value it had before the call.
  EXPECT_EQ(-1, duration);
}

TEST_F(VoEFilePlayTest, TheEngineWideFileReplacesEverySendingChannelsMicrophone) {
  VoEExternalMedia* media = VoEExternalMedia::GetInterface(api_.engine());
  // With external recording the test itself supplies the microphone: each insert below is 160
  // samples at 16 kHz, one 10 ms block, and adds one entry to each hook.
  ASSERT_EQ(0, media->SetExternalRecordingStatus(true));
  ASSERT_TRUE(api_.Init());
  const int a = api_.SendingChannel();
  const int b = api_.SendingChannel();
  ASSERT_EQ(0, api_.base().StartSend(a));
  ASSERT_EQ(0, api_.base().StartSend(b));
  VoEFileSendHook hook_a;
  VoEFileSendHook hook_b;
  ASSERT_EQ(0, media->RegisterExternalMediaProcessing(a, kRecordingPerChannel, hook_a));
  ASSERT_EQ(0, media->RegisterExternalMediaProcessing(b, kRecordingPerChannel, hook_b));
  std::vector<int16_t> microphone(160);
  for (int i = 0; i < 160; ++i) {
    microphone[static_cast<size_t>(i)] = static_cast<int16_t>(6000.0 * std::sin(i * 0.3));
  }
  ASSERT_EQ(0, media->ExternalRecordingInsertData(microphone.data(), 160, 16000, 0));

  // Channel -1 stands for the whole engine. The two flags are loop, then mix: with mix false the
  // file takes the microphone's place.
  ASSERT_EQ(0, file_->StartPlayingFileAsMicrophone(-1, "music.wav", true, false, 1, 1.0f));
  EXPECT_EQ(1, file_->IsPlayingFileAsMicrophone(-1));
  ASSERT_EQ(0, media->ExternalRecordingInsertData(microphone.data(), 160, 16000, 0));
  ASSERT_EQ(0, file_->StopPlayingFileAsMicrophone(-1));
  // The same file with mix true. The sum is no longer the file's constant, so the hooks must note
  // false again.
  ASSERT_EQ(0, file_->StartPlayingFileAsMicrophone(-1, "music.wav", true, true, 1, 1.0f));
  ASSERT_EQ(0, media->ExternalRecordingInsertData(microphone.data(), 160, 16000, 0));
  // The microphone, the file in its place, the two mixed.
  const std::vector<bool> expected = {false, true, false};
  EXPECT_EQ(expected, hook_a.blocks);
  EXPECT_EQ(expected, hook_b.blocks);

  // On one channel only, the other keeps its microphone.
  ASSERT_EQ(0, file_->StopPlayingFileAsMicrophone(-1));
  ASSERT_EQ(0, file_->StartPlayingFileAsMicrophone(b, "music.wav", false, false, 1, 1.0f));
  EXPECT_EQ(1, file_->IsPlayingFileAsMicrophone(b));
  EXPECT_EQ(0, file_->IsPlayingFileAsMicrophone(a));
  ASSERT_EQ(0, media->ExternalRecordingInsertData(microphone.data(), 160, 16000, 0));
  EXPECT_FALSE(hook_a.blocks.back());
  EXPECT_TRUE(hook_b.blocks.back());
  // The hooks are locals of this test, so they are taken off the channels before they go out of
  // scope.
  media->DeRegisterExternalMediaProcessing(a, kRecordingPerChannel);
  media->DeRegisterExternalMediaProcessing(b, kRecordingPerChannel);
  media->Release();
}

TEST_F(VoEFilePlayTest, RecordingTheMicrophoneRunsTheDeviceWhenNoCallDoes) {
  ASSERT_TRUE(api_.Init());
  AudioDeviceModule* adm = api_.impl().audio_device();
  ASSERT_FALSE(adm->Recording());
  // No channel is sending, so the recording has to start the device itself, and stopping the
  // recording must stop the device again.
  ASSERT_EQ(0, file_->StartRecordingMicrophone("mic.wav", nullptr, -1));
  EXPECT_TRUE(adm->Recording());
  ASSERT_EQ(0, file_->StopRecordingMicrophone());
  EXPECT_FALSE(adm->Recording());

  const int channel = api_.SendingChannel();
  // Now sending has the device running before the recording starts, so stopping the recording must
  // leave it on for the channel.
  ASSERT_EQ(0, api_.base().StartSend(channel));
  ASSERT_EQ(0, file_->StartRecordingMicrophone("mic.wav", nullptr, -1));
  ASSERT_EQ(0, file_->StopRecordingMicrophone());
  EXPECT_TRUE(adm->Recording());
  // Stopping what does not record: -1.
  EXPECT_EQ(-1, file_->StopRecordingMicrophone());
  api_.base().StopSend(channel);
}

TEST_F(VoEFilePlayTest, PlayoutRecordingsOfAChannelAndOfTheMix) {
  ASSERT_TRUE(api_.Init());
  const int channel = api_.SendingChannel();
  ASSERT_EQ(0, file_->StartRecordingPlayout(channel, "ch.wav", nullptr, 1000));
  EXPECT_EQ("ch.wav", voe_test::TestFileRecorder::Last()->file_name());
  // Channel -1 records the mix. It runs beside the channel's own recording, and each is stopped
  // separately: ending the mix leaves the channel's stop below still able to succeed, once.
  ASSERT_EQ(0, file_->StartRecordingPlayout(-1, "mix.wav", nullptr, 1000));
  EXPECT_EQ("mix.wav", voe_test::TestFileRecorder::Last()->file_name());
  EXPECT_EQ(0, file_->StopRecordingPlayout(-1));
  EXPECT_EQ(0, file_->StopRecordingPlayout(channel));
  EXPECT_EQ(-1, file_->StopRecordingPlayout(channel));

  ASSERT_EQ(0, file_->StartPlayingFileLocally(channel, "local.wav", false, 1, 0.5f, 0, 0));
  EXPECT_EQ(1, file_->IsPlayingFileLocally(channel));
  EXPECT_EQ(0, file_->ScaleLocalFilePlayout(channel, 0.25f));
  // Set to -1 so that the 0 expected below can only have been written by the call.
  int position = -1;
  EXPECT_EQ(0, file_->GetPlaybackPosition(channel, position));
  EXPECT_EQ(0, position);
  EXPECT_EQ(0, file_->StopPlayingFileLocally(channel));
  EXPECT_EQ(0, file_->IsPlayingFileLocally(channel));
}

}  // namespace
}  // namespace morva
