/*
 * Records short AVI files and plays them back through FilePlayer under a fake clock, so that due
 * times can be checked to the millisecond. Record makes the file, Player makes the reader, and a
 * test asks for the time until the next picture before it fetches that picture. One test lets
 * delivered audio drive the pacing, one moves the clock, and one feeds files that are damaged on
 * purpose.
 */
#include "morva/media_file/videofileplayerimpl.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_coding/audio_coding_module.h"
#include "morva/media_file/avirecordertestsupport.h"
#include "morva/media_file/mediafile.h"
#include "morva/system/ticktime.h"
#include "morva/system/tracetestsupport.h"
#include "platform/clock.h"

namespace morva {
namespace {

using mediafile_test::AviTestCodec;
using mediafile_test::FillI420Pattern;
using mediafile_test::SteppedAviRecorder;

class VideoFilePlayerImplTest : public ::testing::Test {
 protected:
  // The clock starts at a fixed time and moves only when it is advanced by hand.
  VideoFilePlayerImplTest() { platform::SetFakeClockMs(70000); }
  ~VideoFilePlayerImplTest() override { platform::ClearFakeClock(); }

  // |seconds| of a 176x144 pattern at 15 fps with 16 kHz L16 audio, or
  // video only.
  std::string Record(const char* codecName, int seconds, bool videoOnly) {
    // Named after the codec alone: a second recording with the same codec in one test would take
    // the same path.
    const std::string path = dir_.Path(std::string(codecName) + ".avi");
    CodecInst l16;
    EXPECT_EQ(AudioCodingModule::CodecByName("L16", l16, 16000, 1), 0);
    SteppedAviRecorder recorder;
    EXPECT_EQ(recorder.StartRecordingVideoFile(
                  path.c_str(), l16, AviTestCodec(codecName, 176, 144, 15), 2,
                  videoOnly),
              0);
    VideoFrame frame;
    AudioFrame audio;
    // 160 samples at 16000 Hz are 10 ms, the step of the clock below when audio is recorded.
    std::vector<int16_t> samples(160, 500);
    audio.UpdateFrame(-1, 0, samples.data(), 160, 16000,
                      AudioFrame::kNormalSpeech, AudioFrame::kVadActive, 1);
    const int64_t start = TickTime::Now();
    for (int i = 0; i < 100 * seconds; ++i) {
      // With audio a step is 10 ms, so a picture comes every 60 ms, a little faster than the 66 ms
      // of 15 fps.
      if (i % 6 == 0 || (videoOnly && i % 66 == 0)) {
        FillI420Pattern(&frame, 176, 144, i);
        frame.SetRenderTime(TickTime::Now());
        EXPECT_EQ(recorder.RecordVideoToFile(frame), 0);
      }
      if (!videoOnly) {
        const int64_t playout = start + 10 * i;
        EXPECT_EQ(recorder.RecordAudioToFile(audio, &playout), 0);
      }
      platform::AdvanceFakeClockMs(videoOnly ? 66 : 10);
      EXPECT_TRUE(recorder.ProcessStep());
    }
    EXPECT_EQ(recorder.StopRecording(), 0);
    return path;
  }

  std::unique_ptr<FilePlayer> Player() {
    return std::unique_ptr<FilePlayer>(
        FilePlayer::CreateFilePlayer(11, kFileFormatAvi));
  }

  mediafile_test::TestDir dir_;
  int16_t audio_[1920];
  int samples_ = 0;
};

TEST_F(VideoFilePlayerImplTest, Vp8PicturesArePacedByTheAudioDelivered) {
  const std::string path = Record("VP8", 2, false);
  std::unique_ptr<FilePlayer> player = Player();
  ASSERT_EQ(player->StartPlayingVideoFile(path.c_str(), false, false), 0);
  VideoCodec codec;
  ASSERT_EQ(player->video_codec_info(codec), 0);
  EXPECT_STREQ(codec.plName, "VP8");
  EXPECT_EQ(player->Frequency(), 16000);

  // Picture n is due when this many ms of audio have been delivered.
  std::vector<int> dueAt;
  int delivered = 0;
  VideoFrame picture;
  for (int n = 1; n <= 16; ++n) {
    // Reads the chunk of picture n, which GetVideoFromFile then takes.
    int left = player->TimeUntilNextVideoFrame();
    ASSERT_GE(left, 0);
    // Picture 1 is due at 1 ms and picture 2 at 67. From the 15th on, the 10 ms that 15 x 66 = 990
    // lacks to a full second are added: 935 for picture 15 and 1001 for picture 16. Audio comes in
    // pieces of 10 ms and may already be past the due time, hence the floor of 0.
    EXPECT_EQ(left, std::max(0, (n == 1 ? 1 : 1 + 66 * (n - 1) + (n >= 15 ? 10 : 0)) -
                                    delivered))
        << n << " after " << delivered;
    while (left > 0) {
      ASSERT_EQ(player->Get10msAudioFromFile(audio_, samples_, 16000), 0);
      ASSERT_EQ(samples_, 160);
      delivered += 10;
      // Asking again reads no further chunk while one waits; only the audio delivered shortens the
      // time.
      left = player->TimeUntilNextVideoFrame();
      ASSERT_GE(left, 0);
    }
    dueAt.push_back(delivered);
    ASSERT_EQ(player->GetVideoFromFile(picture), 0) << n;
    EXPECT_EQ(picture.Width(), 176u);
    EXPECT_EQ(picture.Height(), 144u);
    EXPECT_EQ(picture.Length(), 176u * 144u * 3 / 2);
    // The clock stands still during this playback, which shows that the audio alone paces the
    // pictures.
    EXPECT_EQ(picture.RenderTimeMs(), TickTime::Now());
  }
  EXPECT_EQ(dueAt[1], 70);     // 67 ms, at the next whole 10 ms
  EXPECT_EQ(dueAt[15], 1010);  // 1001 ms
  // Scaled on the way out.
  ASSERT_EQ(player->TimeUntilNextVideoFrame() >= 0, true);
  ASSERT_EQ(player->GetVideoFromFile(picture, 88, 72), 0);
  EXPECT_EQ(picture.Width(), 88u);
  EXPECT_EQ(picture.Length(), 88u * 72u * 3 / 2);
  EXPECT_EQ(player->StopPlayingFile(), 0);
  EXPECT_EQ(player->TimeUntilNextVideoFrame(), -1);
}

TEST_F(VideoFilePlayerImplTest, VideoOnlyI420IsPacedByTheClock) {
  const std::string path = Record("I420", 2, true);
  std::unique_ptr<FilePlayer> player = Player();
  ASSERT_EQ(player->StartPlayingVideoFile(path.c_str(), false, true), 0);
  // The first query reads the first chunk and takes the start time that later pictures are
  // measured from.
  EXPECT_EQ(player->TimeUntilNextVideoFrame(), 1);
  platform::AdvanceFakeClockMs(5);
  EXPECT_EQ(player->TimeUntilNextVideoFrame(), 0);  // late, never below 0
  VideoFrame picture;
  ASSERT_EQ(player->GetVideoFromFile(picture), 0);
  EXPECT_EQ(picture.Width(), 176u);
  EXPECT_EQ(picture.Length(), 176u * 144u * 3 / 2);
  // Raw pictures come as they were stored.
  VideoFrame expected;
  FillI420Pattern(&expected, 176, 144, 0);
  EXPECT_EQ(std::vector<uint8_t>(picture.Buffer(), picture.Buffer() + 100),
            std::vector<uint8_t>(expected.Buffer(), expected.Buffer() + 100));
  // No chunk read in between: nothing to give.
  EXPECT_EQ(player->GetVideoFromFile(picture), -1);
  EXPECT_EQ(picture.Length(), 0u);
  EXPECT_EQ(player->TimeUntilNextVideoFrame(), 62);  // 1 + 66 - 5
}

TEST_F(VideoFilePlayerImplTest, BadFilesAreRefused) {
  TraceLines trace;
  // An I420 chunk shorter than the picture never becomes a frame.
  const std::string shortPath = dir_.Path("short.avi");
  {
    // Written through MediaFile directly, so that the chunk can have 100 bytes where a 64 x 48
    // picture needs 4608.
    std::unique_ptr<MediaFile> module(MediaFile::CreateMediaFile(1));
    CodecInst none;
    ASSERT_EQ(module->StartRecordingVideoFile(shortPath.c_str(), kFileFormatAvi,
                                              &none,
                                              AviTestCodec("I420", 64, 48, 15),
                                              true),
              0);
    std::vector<uint8_t> chunk(100, 9);
    ASSERT_EQ(module->IncomingAVIVideoData(chunk.data(), chunk.size()), 0);
    ASSERT_EQ(module->StopRecording(), 0);
  }
  std::unique_ptr<FilePlayer> player = Player();
  // Starting checks only the codec; the size of a chunk is checked when its picture is fetched.
  ASSERT_EQ(player->StartPlayingVideoFile(shortPath.c_str(), false, true), 0);
  EXPECT_EQ(player->TimeUntilNextVideoFrame(), 1);
  VideoFrame picture;
  EXPECT_EQ(player->GetVideoFromFile(picture), -1);
  EXPECT_EQ(picture.Length(), 0u);
  // The end of the file: the read fails.
  EXPECT_EQ(player->TimeUntilNextVideoFrame(), -1);

  // A video codec nobody knows: no start.
  mediafile_test::Bytes bytes = mediafile_test::ReadFileBytes(shortPath);
  // Both names have four bytes, so the lengths and offsets in the file stay as they were. The
  // bound keeps the comparison inside the file's bytes.
  for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
    if (std::memcmp(&bytes[i], "I420", 4) == 0)
      std::memcpy(&bytes[i], "H264", 4);
  }
  const std::string unknownPath = dir_.Path("unknown.avi");
  mediafile_test::WriteFileBytes(unknownPath, bytes);
  std::unique_ptr<FilePlayer> other = Player();
  EXPECT_EQ(other->StartPlayingVideoFile(unknownPath.c_str(), false, true), -1);
  EXPECT_FALSE(other->IsPlayingFile());
  // This player has never taken over a codec, so its codec name is still empty.
  EXPECT_EQ(other->video_codec_info(*std::make_unique<VideoCodec>()), -1);
}

}  // namespace
}  // namespace morva
