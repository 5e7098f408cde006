/*
 * Checks the pacing of pictures against audio or timer ticks, the refusal of bad input and the
 * life of the thread. The fixture's tests use SteppedAviRecorder, whose StartThread() starts
 * nothing, so the test itself calls ProcessStep() after moving the fake clock. Results are read
 * from the recorder's counters and, once the recording is stopped, from the chunks in the file.
 * The last test stands outside the fixture and runs the real thread on the real clock.
 */
#include "morva/media_file/avirecorder.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_coding/audio_coding_module.h"
#include "morva/media_file/avirecordertestsupport.h"
#include "morva/system/ticktime.h"
#include "morva/system/tracetestsupport.h"
#include "platform/clock.h"

namespace morva {
namespace {

using mediafile_test::AviTestCodec;
using mediafile_test::CountAviChunks;
using mediafile_test::FillI420Pattern;
using mediafile_test::SteppedAviRecorder;

// Uses EXPECT because a function that returns a value cannot use ASSERT.
CodecInst AviRecorderL16() {
  CodecInst l16;
  EXPECT_EQ(AudioCodingModule::CodecByName("L16", l16, 16000, 1), 0);
  return l16;
}

class AviRecorderTest : public ::testing::Test {
 protected:
  // Starting at 50000 ms leaves room for playout times before the start of a recording.
  AviRecorderTest() { platform::SetFakeClockMs(50000); }
  ~AviRecorderTest() override { platform::ClearFakeClock(); }

  // A picture of the pattern rendered now.
  const VideoFrame& Picture(uint32_t n, uint32_t width = 64,
                            uint32_t height = 48) {
    // The one frame_ is filled anew each time, so a returned reference shows the latest picture
    // only.
    FillI420Pattern(&frame_, width, height, n);
    frame_.SetRenderTime(TickTime::Now());
    return frame_;
  }
  AudioFrame Audio10Ms() {
    AudioFrame audio;
    // 160 mono samples at 16000 Hz are 10 ms.
    std::vector<int16_t> samples(160, 300);
    audio.UpdateFrame(-1, 0, samples.data(), 160, 16000,
                      AudioFrame::kNormalSpeech, AudioFrame::kVadActive, 1);
    return audio;
  }
  // An audio and video recording at 15 fps of 64x48 I420 pictures.
  static int StartAudioVideo(SteppedAviRecorder& recorder, const std::string& path,
                             const CodecInst& audio = AviRecorderL16()) {
    return recorder.StartRecordingVideoFile(path.c_str(), audio,
                                            AviTestCodec("I420", 64, 48, 15));
  }
  // Video only: one picture and one step per timer tick.
  int VideoOnlyFrames(uint8_t fps, int ticks) {
    const std::string path = dir_.Path("video" + std::to_string(fps) + ".avi");
    // A new recorder for each call, since a stopped one cannot be started again; the frame rate in
    // the file name keeps the files apart.
    SteppedAviRecorder recorder;
    EXPECT_EQ(recorder.StartRecordingVideoFile(
                  path.c_str(), AviRecorderL16(),
                  AviTestCodec("I420", 64, 48, fps), 2, true),
              0);
    for (int i = 0; i < ticks; ++i) {
      // The same whole-number division as the recorder's timer period: 33 ms at 30 fps.
      platform::AdvanceFakeClockMs(1000 / fps);
      EXPECT_EQ(recorder.RecordVideoToFile(Picture(i)), 0);
      EXPECT_TRUE(recorder.ProcessStep());
    }
    // The counter includes the ticks that wrote no picture, so only the chunks in the file show
    // what was dropped.
    EXPECT_EQ(recorder.WrittenVideoFrames(), ticks);
    EXPECT_EQ(recorder.StopRecording(), 0);
    return CountAviChunks(path, "video");
  }

  mediafile_test::TestDir dir_;
  VideoFrame frame_;
};

// 99 ticks are just enough to reach the first one that is skipped.
TEST_F(AviRecorderTest, VideoOnlyDropsTheTicksBeyondTheFrameRate) {
  // 30 fps: a 33 ms timer, every 99th tick writes nothing.
  EXPECT_EQ(VideoOnlyFrames(30, 99), 98);
  // 25 fps: 40 ms divides a second, nothing is dropped.
  EXPECT_EQ(VideoOnlyFrames(25, 100), 100);
}

// 15 fps with 10 ms audio frames: one picture, repeated to keep pace, and
// the audio from before it left out.
TEST_F(AviRecorderTest, VideoKeepsPaceWithTheAudio) {
  const std::string path = dir_.Path("av.avi");
  SteppedAviRecorder recorder;
  ASSERT_EQ(StartAudioVideo(recorder, path), 0);
  const int64_t start = TickTime::Now();
  for (int i = 0; i < 5; ++i) {
    // Playout times run from 50 to 10 ms before the picture's render time, so all five frames are
    // discarded and count for nothing.
    const int64_t early = start - 50 + 10 * i;
    ASSERT_EQ(recorder.RecordAudioToFile(Audio10Ms(), &early), 0);
  }
  EXPECT_TRUE(recorder.ProcessStep());  // no picture yet: nothing written
  ASSERT_EQ(recorder.RecordVideoToFile(Picture(0)), 0);
  for (int i = 0; i < 100; ++i) {
    // The first playout time equals the render time, which is not earlier, so that frame is kept.
    const int64_t playout = start + 10 * i;
    ASSERT_EQ(recorder.RecordAudioToFile(Audio10Ms(), &playout), 0);
    // Moved before the step because a frame is due only when the clock is past its playout time.
    platform::AdvanceFakeClockMs(10);
    EXPECT_TRUE(recorder.ProcessStep());
  }
  EXPECT_EQ(recorder.WrittenAudioMs(), 1000);
  // Picture 15 is written when the audio reaches 930 ms, past the 14 * 66 = 924 ms of video; it
  // brings the video to 1000 ms, so the rest of the audio calls for no further picture.
  EXPECT_EQ(recorder.WrittenVideoFrames(), 15);
  EXPECT_EQ(recorder.WrittenVideoMs(), 1000);
  ASSERT_EQ(recorder.StopRecording(), 0);
  EXPECT_EQ(CountAviChunks(path, "video"), 15);
  // 105 frames were handed in, less the five early ones.
  EXPECT_EQ(CountAviChunks(path, "01wb"), 100);
}

// Encoded audio counts the milliseconds its packets carry: 20 ms PCMU
// packets come every second frame and count 20 each.
TEST_F(AviRecorderTest, PacketsSpanningTwoFramesCountTheirWholeLength) {
  const std::string path = dir_.Path("pcmu.avi");
  SteppedAviRecorder recorder;
  CodecInst pcmu;
  ASSERT_EQ(AudioCodingModule::CodecByName("PCMU", pcmu, 8000, 1), 0);
  // 160 samples at 8000 Hz are 20 ms, two of the 80-sample frames below.
  pcmu.pacsize = 160;
  ASSERT_EQ(StartAudioVideo(recorder, path, pcmu), 0);
  ASSERT_EQ(recorder.RecordVideoToFile(Picture(0)), 0);
  AudioFrame audio;
  std::vector<int16_t> samples(80, 300);
  audio.UpdateFrame(-1, 0, samples.data(), 80, 8000, AudioFrame::kNormalSpeech,
                    AudioFrame::kVadActive, 1);
  const int64_t start = TickTime::Now();
  for (int i = 0; i < 100; ++i) {
    const int64_t playout = start + 10 * i;
    ASSERT_EQ(recorder.RecordAudioToFile(audio, &playout), 0);
    platform::AdvanceFakeClockMs(10);
    EXPECT_TRUE(recorder.ProcessStep());
  }
  // 50 packets of 20 ms; counting 10 ms per packet would give 500 and halve the number of
  // pictures.
  EXPECT_EQ(recorder.WrittenAudioMs(), 1000);
  EXPECT_EQ(recorder.WrittenVideoFrames(), 15);
  ASSERT_EQ(recorder.StopRecording(), 0);
  EXPECT_EQ(CountAviChunks(path, "01wb"), 50);
}

// An audio frame the file refuses (an empty one) still counts, and the
// recording goes on.
TEST_F(AviRecorderTest, ARefusedAudioFrameCountsAndTheRecordingGoesOn) {
  const std::string path = dir_.Path("refused.avi");
  SteppedAviRecorder recorder;
  ASSERT_EQ(StartAudioVideo(recorder, path), 0);
  ASSERT_EQ(recorder.RecordVideoToFile(Picture(0)), 0);
  const int64_t start = TickTime::Now();
  int8_t bytes[320] = {};
  // Zero bytes pass the recorder's own check, which has only an upper limit, so the refusal comes
  // from the file when the step writes the frame.
  ASSERT_EQ(recorder.WriteEncodedAudioData(bytes, 0, 10, &start), 0);
  const int64_t next = start + 10;
  ASSERT_EQ(recorder.WriteEncodedAudioData(bytes, 320, 10, &next), 0);
  // Past both playout times, so a single step handles the refused frame and the good one after it.
  platform::AdvanceFakeClockMs(20);
  EXPECT_TRUE(recorder.ProcessStep());
  EXPECT_EQ(recorder.WrittenAudioMs(), 20);
  // One picture counts 66 ms, which already covers the 20 ms of audio.
  EXPECT_EQ(recorder.WrittenVideoFrames(), 1);
  ASSERT_EQ(recorder.StopRecording(), 0);
  EXPECT_EQ(CountAviChunks(path, "01wb"), 1);
}

TEST_F(AviRecorderTest, RefusedFramesAndStarts) {
  TraceLines trace;
  SteppedAviRecorder recorder;
  const VideoCodec i420 = AviTestCodec("I420", 64, 48, 15);
  // Nothing is taken before a start.
  EXPECT_EQ(recorder.RecordVideoToFile(Picture(0)), -1);
  // Larger than the longest length passed below, so the oversized call still names real memory.
  int8_t bytes[4000] = {};
  EXPECT_EQ(recorder.WriteEncodedAudioData(bytes, 320, 10, nullptr), -1);
  // No frame rate, or a codec the file cannot hold: no start.
  VideoCodec still = i420;
  // This and the H264 start are refused before the recorder gives up its thread, which is why the
  // third start on the same recorder can succeed.
  still.maxFramerate = 0;
  EXPECT_EQ(recorder.StartRecordingVideoFile(dir_.Path("a.avi").c_str(),
                                             AviRecorderL16(), still),
            -1);
  VideoCodec h264 = i420;
  std::snprintf(h264.plName, sizeof(h264.plName), "H264");
  EXPECT_EQ(recorder.StartRecordingVideoFile(dir_.Path("b.avi").c_str(),
                                             AviRecorderL16(), h264),
            -1);
  EXPECT_FALSE(recorder.IsRecording());

  ASSERT_EQ(recorder.StartRecordingVideoFile(dir_.Path("c.avi").c_str(),
                                             AviRecorderL16(), i420),
            0);
  VideoFrame empty;
  // Neither this refusal nor the oversized audio ends the recording: the 101 frames after them are
  // still accepted.
  EXPECT_EQ(recorder.RecordVideoToFile(empty), -1);
  EXPECT_EQ(recorder.WriteEncodedAudioData(bytes, 3841, 10, nullptr), -1);
  // 101 frames may wait; the next one stops the recording.
  for (int i = 0; i < 101; ++i)
    ASSERT_EQ(recorder.WriteEncodedAudioData(bytes, 320, 10, nullptr), 0) << i;
  // No step runs in this test, so nothing drains the queue and the limit is reached exactly.
  EXPECT_EQ(recorder.WriteEncodedAudioData(bytes, 320, 10, nullptr), -1);
  EXPECT_FALSE(recorder.IsRecording());
  trace.Drain();

  // Video only takes no audio.
  SteppedAviRecorder videoOnly;
  // Needs a second recorder, because the overflow has stopped the first for good.
  ASSERT_EQ(videoOnly.StartRecordingVideoFile(dir_.Path("d.avi").c_str(),
                                              AviRecorderL16(), i420, 2, true),
            0);
  EXPECT_EQ(videoOnly.WriteEncodedAudioData(bytes, 320, 10, nullptr), -1);
  EXPECT_EQ(videoOnly.RecordAudioToFile(Audio10Ms()), -1);
  EXPECT_EQ(videoOnly.StopRecording(), 0);
}

// The real thread, on the real clock: it writes, and stops with the
// recording; one recorder records one file.
TEST(AviRecorderThreadTest, TheThreadWritesUntilTheRecordingStops) {
  mediafile_test::TestDir dir;
  const std::string path = dir.Path("thread.avi");
  // Made through the factory and used through the base class, so no step can be taken by hand
  // here.
  std::unique_ptr<FileRecorder> recorder(
      FileRecorder::CreateFileRecorder(9, kFileFormatAvi));
  const VideoCodec i420 = AviTestCodec("I420", 32, 32, 30);
  ASSERT_EQ(recorder->StartRecordingVideoFile(path.c_str(), AviRecorderL16(),
                                              i420, 2, true),
            0);
  VideoFrame frame;
  for (uint32_t n = 0; n < 12; ++n) {
    FillI420Pattern(&frame, 32, 32, n);
    frame.SetRenderTime(TickTime::Now());
    ASSERT_EQ(recorder->RecordVideoToFile(frame), 0);
    // Twelve pictures 30 ms apart last about 360 ms, room for some ten timer ticks of 33 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_EQ(recorder->StopRecording(), 0);
  // Thread scheduling decides the exact number, so the test asks only that something was written.
  EXPECT_GT(CountAviChunks(path, "video"), 0);
  // Stopping deleted the thread, so the second start is refused even with valid arguments.
  EXPECT_EQ(recorder->StartRecordingVideoFile(dir.Path("again.avi").c_str(),
                                              AviRecorderL16(), i420, 2, true),
            -1);
}

}  // namespace
}  // namespace morva
