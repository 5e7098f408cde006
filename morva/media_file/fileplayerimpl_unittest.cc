/*
 * Tests the audio file player through the factory and the FilePlayer interface, using real files
 * in a test directory. The fixture writes raw and WAV files of constant samples, so expected
 * output can be stated exactly; encoded files are made with the file recorder first. The tests
 * cover resampling, volume scaling, the reported frequency, the end of a file, failed starts and
 * the pace at which encoded frames are read. Some also compare trace lines, so the wording of
 * those warnings is part of what is checked.
 */
#include "morva/media_file/fileplayerimpl.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/media_file/filerecorder.h"
#include "morva/media_file/mediafiletestsupport.h"
#include "morva/system/tracetestsupport.h"

namespace morva {
namespace {

// Counts only the end of playback; the other notifications are ignored. The count shows that the
// end is announced once and not again on later reads.
class FilePlayerTestCallback : public FileCallback {
 public:
  void PlayNotification(int32_t, uint32_t) override {}
  void RecordNotification(int32_t, uint32_t) override {}
  void PlayFileEnded(int32_t) override { ++played_to_end; }
  void RecordFileEnded(int32_t) override {}
  int played_to_end = 0;
};

class FilePlayerImplTest : public ::testing::Test {
 protected:
  // A raw 16-bit mono file of |samples| copies of |value|.
  std::string RawFile(size_t samples, int16_t value, const char* name) {
    const std::string path = dir_.Path(name);
    mediafile_test::WriteFileBytes(
        path, mediafile_test::SamplesAsBytes(std::vector<int16_t>(samples, value)));
    return path;
  }
  std::string Wav(uint32_t rate, size_t samples, const char* name) {
    const std::string path = dir_.Path(name);
    mediafile_test::WriteFileBytes(
        path, mediafile_test::WavFile(1, 1, rate, 16,
                                      mediafile_test::SamplesAsBytes(
                                          std::vector<int16_t>(samples, 1000))));
    return path;
  }
  // The unique_ptr deletes through FilePlayer's virtual destructor, which is also what
  // DestroyFilePlayer() relies on.
  std::unique_ptr<FilePlayer> Player(FileFormat format) {
    return std::unique_ptr<FilePlayer>(FilePlayer::CreateFilePlayer(3, format));
  }

  mediafile_test::TestDir dir_;
  // Must hold kMaxOutputSamples, because the player tells the resampler it has that much room
  // whatever frequency is asked for.
  int16_t out_[FilePlayerImpl::kMaxOutputSamples];
  // Starts at a count no call can deliver, so a call that fails to set it is noticed.
  int samples_ = -1;
};

TEST_F(FilePlayerImplTest, TheFactoryServesTheAudioFormatsAndAvi) {
  for (int format : {0, 5, 6, 10, -1}) {
    EXPECT_EQ(FilePlayer::CreateFilePlayer(1, static_cast<FileFormat>(format)),
              nullptr)
        << format;
  }
  for (FileFormat format :
       {kFileFormatWav, kFileFormatCompressed, kFileFormatPreEncoded,
        kFileFormatPcm16kHz, kFileFormatPcm8kHz, kFileFormatPcm32kHz}) {
    std::unique_ptr<FilePlayer> player = Player(format);
    ASSERT_NE(player, nullptr);
    // FilePlayerImpl does not override the video methods, so the base class answers -1.
    EXPECT_EQ(player->StartPlayingVideoFile("x.avi", false, false), -1);
    EXPECT_EQ(player->TimeUntilNextVideoFrame(), -1);
  }
  // The AVI player is the video one: it asks its module for the file.
  std::unique_ptr<FilePlayer> avi = Player(kFileFormatAvi);
  ASSERT_NE(avi, nullptr);
  EXPECT_EQ(avi->StartPlayingVideoFile(dir_.Path("missing.avi").c_str(), false,
                                       false),
            -1);
}

TEST_F(FilePlayerImplTest, RawPcmIsResampledToTheWantedFrequency) {
  const std::string path = RawFile(16000, 1234, "in.pcm");
  std::unique_ptr<FilePlayer> player = Player(kFileFormatPcm16kHz);
  ASSERT_EQ(player->StartPlayingFile(path.c_str(), false, 0, 1.0f, 0), 0);
  EXPECT_EQ(player->Frequency(), 16000);
  struct {
    int wanted;
    int samples;
  } cases[] = {{8000, 80}, {32000, 320}, {16000, 160}};
  // The frequency changes between calls on one running player, which makes the resampler adapt in
  // the middle of the file. The 16000 Hz case must stay last, since the checks after the loop look
  // at the samples it left in out_.
  for (const auto& c : cases) {
    ASSERT_EQ(player->Get10msAudioFromFile(out_, samples_, c.wanted), 0);
    EXPECT_EQ(samples_, c.samples) << c.wanted;
  }
  // Same rate: sample for sample.
  EXPECT_EQ(out_[0], 1234);
  EXPECT_EQ(out_[159], 1234);
  // A frequency whose 10 ms would not fit the output is refused.
  EXPECT_EQ(player->Get10msAudioFromFile(out_, samples_, 480000), -1);
  CodecInst codec;
  EXPECT_EQ(player->AudioCodecInst(codec), 0);
  EXPECT_STREQ(codec.plname, "L16");
  EXPECT_EQ(codec.plfreq, 16000);
}

TEST_F(FilePlayerImplTest, TheVolumeFactorScalesAndSaturates) {
  std::unique_ptr<FilePlayer> player = Player(kFileFormatPcm16kHz);
  // Refused factors leave the scaling untouched, and each start below sets its own.
  EXPECT_EQ(player->SetAudioScaling(2.5f), -1);
  EXPECT_EQ(player->SetAudioScaling(-0.1f), -1);
  struct {
    int16_t sample;
    float factor;
    int16_t expected;
  } cases[] = {
      {20000, 2.0f, 32767},   // would wrap to -25536
      {-20000, 2.0f, -32768},
      {20000, 0.0f, 0},
      {1001, 0.5f, 500},      // truncated toward zero
      {-1001, 0.5f, -500},
  };
  // Reading at the file's own 16000 Hz keeps the samples unchanged by resampling, so only the
  // factor acts. For example, 20000 * 2.0 = 40000 is cut to 32767, whereas wrapping would give
  // 40000 - 65536 = -25536.
  for (const auto& c : cases) {
    const std::string path = RawFile(1600, c.sample, "scaled.pcm");
    ASSERT_EQ(player->StartPlayingFile(path.c_str(), false, 0, c.factor, 0), 0);
    ASSERT_EQ(player->Get10msAudioFromFile(out_, samples_, 16000), 0);
    ASSERT_EQ(samples_, 160);
    EXPECT_EQ(out_[10], c.expected) << c.sample << " x " << c.factor;
    // The next round writes the same file name again, so playback of this one ends first.
    player->StopPlayingFile();
  }
}

// Frequency() returns rates it does not list unchanged, so 32000 for a 44100 Hz file also shows
// that the module reports a rounded rate such as 44000. Expected samples are a hundredth of the
// best frequency, for example 32000 / 100 = 320.
TEST_F(FilePlayerImplTest, TheBestFrequencyOfWavFiles) {
  struct {
    uint32_t rate;
    int best;
  } cases[] = {{44100, 32000}, {22050, 32000}, {11025, 16000}, {8000, 8000},
               {32000, 32000}};
  for (const auto& c : cases) {
    std::unique_ptr<FilePlayer> player = Player(kFileFormatWav);
    EXPECT_EQ(player->Frequency(), -1);
    // As many samples as the rate, so the file lasts one second.
    const std::string path = Wav(c.rate, c.rate, "rate.wav");
    ASSERT_EQ(player->StartPlayingFile(path.c_str(), false, 0, 1.0f, 0), 0)
        << c.rate;
    EXPECT_EQ(player->Frequency(), c.best) << c.rate;
    ASSERT_EQ(player->Get10msAudioFromFile(out_, samples_, c.best), 0);
    EXPECT_EQ(samples_, c.best / 100) << c.rate;
  }
}

TEST_F(FilePlayerImplTest, ReadsBeforeAStartAndAfterTheEndFail) {
  TraceLines trace;
  std::unique_ptr<FilePlayer> player = Player(kFileFormatWav);
  EXPECT_EQ(player->Get10msAudioFromFile(out_, samples_, 16000), -1);
  EXPECT_TRUE(TraceLines::Has(
      trace.Drain(),
      "FilePlayerImpl::Get10msAudioFromFile() playing not started! codecFreq "
      "= 0, wantedFreq = 16000"));

  FilePlayerTestCallback callback;
  EXPECT_EQ(player->RegisterModuleFileCallback(&callback), 0);
  // 480 samples at 16000 Hz are 30 ms, or three blocks of 160.
  const std::string path = Wav(16000, 480, "short.wav");
  ASSERT_EQ(player->StartPlayingFile(path.c_str(), false, 0, 1.0f, 0), 0);
  EXPECT_TRUE(player->IsPlayingFile());
  int calls = 0;
  // The fourth call returns 0 with no samples and the fifth returns -1, which ends the loop. The
  // limit of 10 keeps the test from hanging if the end never comes.
  while (player->Get10msAudioFromFile(out_, samples_, 16000) == 0 && calls < 10)
    ++calls;
  EXPECT_EQ(calls, 4);  // three blocks, then the end (no samples)
  EXPECT_EQ(callback.played_to_end, 1);
  EXPECT_FALSE(player->IsPlayingFile());
  // codec_ is still set, as nobody called StopPlayingFile(); this failure comes from reading past
  // the end, not from the check for a started player.
  EXPECT_EQ(player->Get10msAudioFromFile(out_, samples_, 16000), -1);

  EXPECT_EQ(player->StartPlayingFile(dir_.Path("none.wav").c_str(), false, 0,
                                     1.0f, 0),
            -1);
  EXPECT_TRUE(TraceLines::Has(
      trace.Drain(), "FilePlayerImpl::StartPlayingFile() failed to initialize "
                     "file " + dir_.Path("none.wav") + " playout."));
}

// A pre-encoded file plays with the codec it was recorded with, no other.
TEST_F(FilePlayerImplTest, PreEncodedFilesPlayWithTheirOwnCodecOnly) {
  TraceLines trace;
  CodecInst pcmu;
  ASSERT_EQ(AudioCodingModule::CodecByName("PCMU", pcmu, 8000, 1), 0);
  const std::string path = dir_.Path("pcmu.pre");
  {
    // The inner scope destroys the recorder before the player opens the same file.
    std::unique_ptr<FileRecorder> recorder(
        FileRecorder::CreateFileRecorder(4, kFileFormatPreEncoded));
    ASSERT_EQ(recorder->StartRecordingAudioFile(path.c_str(), pcmu, 0), 0);
    AudioFrame frame;
    frame.UpdateFrame(-1, 0, nullptr, 80, 8000, AudioFrame::kNormalSpeech,
                      AudioFrame::kVadActive, 1);
    // Ten frames of 80 samples at 8000 Hz make 100 ms of audio.
    for (int i = 0; i < 10; ++i)
      ASSERT_EQ(recorder->RecordAudioToFile(frame), 0);
    ASSERT_EQ(recorder->StopRecording(), 0);
  }
  std::unique_ptr<FilePlayer> player = Player(kFileFormatPreEncoded);
  // The codec must be passed in, because for this format the player hands the caller's codec to
  // the module.
  ASSERT_EQ(player->StartPlayingFile(path.c_str(), false, 0, 1.0f, 0, 0, &pcmu), 0);
  ASSERT_EQ(player->Get10msAudioFromFile(out_, samples_, 8000), 0);
  EXPECT_EQ(samples_, 80);
  EXPECT_EQ(player->StopPlayingFile(), 0);

  // Only the name differs from the recorded codec, so the name alone causes the refusal.
  CodecInst odd = pcmu;
  std::snprintf(odd.plname, sizeof(odd.plname), "XYZ");
  EXPECT_EQ(player->StartPlayingFile(path.c_str(), false, 0, 1.0f, 0, 0, &odd), -1);
  EXPECT_FALSE(player->IsPlayingFile());
  // The stop above cleared codec_, and the refused start returned before a new codec was taken.
  EXPECT_EQ(player->Frequency(), -1);
  EXPECT_TRUE(TraceLines::Has(
      trace.Drain(), "FilePlayerImpl::StartPlayingPreEncodedFile() failed to "
                     "initialize pre-encoded file " + path + " playout."));
}

// A compressed iLBC file of 30 ms frames, made by the recorder.
TEST_F(FilePlayerImplTest, ACompressedIlbcFileReadsItsFirstFrameOnTheThirdCall) {
  const std::string path = dir_.Path("speech.ilbc");
  {
    std::unique_ptr<FileRecorder> recorder(
        FileRecorder::CreateFileRecorder(4, kFileFormatCompressed));
    CodecInst ilbc;
    ASSERT_EQ(AudioCodingModule::CodecByName("iLBC", ilbc, 8000, 1), 0);
    // 240 samples at 8000 Hz are one 30 ms frame, and 13300 bit/s is the iLBC rate that goes with
    // that length.
    ilbc.pacsize = 240;
    ilbc.rate = 13300;
    ASSERT_EQ(recorder->StartRecordingAudioFile(path.c_str(), ilbc, 0), 0);
    AudioFrame frame;
    std::vector<int16_t> tone(80);
    // 60 blocks of 10 ms fill 20 iLBC frames. The sine argument counts on through 80 * i + k, so
    // the tone has no jumps between blocks.
    for (int i = 0; i < 60; ++i) {
      for (int k = 0; k < 80; ++k)
        tone[k] = static_cast<int16_t>(6000 * std::sin(0.3 * (80 * i + k)));
      frame.UpdateFrame(-1, 0, tone.data(), 80, 8000, AudioFrame::kNormalSpeech,
                        AudioFrame::kVadActive, 1);
      ASSERT_EQ(recorder->RecordAudioToFile(frame), 0);
    }
    ASSERT_EQ(recorder->StopRecording(), 0);
  }
  std::unique_ptr<FilePlayer> player = Player(kFileFormatCompressed);
  ASSERT_EQ(player->StartPlayingFile(path.c_str(), false, 0, 1.0f, 0), 0);
  EXPECT_EQ(player->Frequency(), 8000);
  // Starts at a wrong value so that the 0 expected after the first call must really have been
  // written.
  uint32_t position = 99;
  // The position moves when a frame is read, not with each 10 ms delivered: 0 after calls 1 and 2,
  // 30 after calls 3 to 5, 60 after call 6. The first two calls still deliver 160 samples, though
  // no frame has been read yet.
  for (int call = 1; call <= 6; ++call) {
    ASSERT_EQ(player->Get10msAudioFromFile(out_, samples_, 16000), 0) << call;
    EXPECT_EQ(samples_, 160);
    ASSERT_EQ(player->GetPlayoutPosition(position), 0);
    EXPECT_EQ(position, call < 3 ? 0u : 30u * (call / 3)) << call;
  }
}

}  // namespace
}  // namespace morva
