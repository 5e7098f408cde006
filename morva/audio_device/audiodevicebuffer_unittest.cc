/*
 * Exercises AudioDeviceBuffer from both sides: the tests play the backend by setting formats and
 * pushing or pulling blocks, while a RecordingTransport stands in for the voice engine and keeps
 * what it is given. Recorded audio goes through SetRecordedBlock and then DeliverRecordedBlock;
 * playout goes through RequestPlayoutBlock and then GetPlayoutData. The cases cover size and
 * format limits, channel selection, delays and levels, missing playout data, raw file recording,
 * and unregistering the transport during a call. Apart from that last test, which needs real
 * threads, everything runs on the test thread.
 */
#include "morva/audio_device/audiodevicebuffer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_device/audiodevicetestsupport.h"
#include "morva/system/eventwrapper.h"

namespace morva {
namespace {

using adm_test::RecordingTransport;
using adm_test::TraceLines;

// Gives both directions the same format. Rate and channel count must both be known before the
// buffer accepts or requests a block.
void SetFormat(AudioDeviceBuffer* buffer, uint32_t rate, uint8_t channels) {
  buffer->SetRecordingSampleRate(rate);
  buffer->SetRecordingChannels(channels);
  buffer->SetPlayoutSampleRate(rate);
  buffer->SetPlayoutChannels(channels);
}

// Returns -1 for a file that cannot be examined, so a missing file is not mistaken for an empty
// one of size 0.
long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// mkdtemp replaces the X characters in place, which is why the template is a writable array and
// not a string literal. The caller removes the directory.
std::string TempDir() {
  char tmpl[] = "/tmp/adm_buffer_XXXXXX";
  return mkdtemp(tmpl);
}

// At 96 kHz stereo a frame takes 4 bytes, so 960 frames are exactly the 3840 bytes of
// kMaxBufferSizeBytes, and 961 frames, 3844 bytes, are one too many.
TEST(AudioDeviceBufferTest, BlockSizeLimitAndRefusedBlockDeliversNothing) {
  AudioDeviceBuffer buffer;
  RecordingTransport transport;
  buffer.RegisterAudioCallback(&transport);
  SetFormat(&buffer, 96000, 2);
  std::vector<int16_t> block(961 * 2, 3);

  EXPECT_EQ(0, buffer.SetRecordedBlock(block.data(), 960));
  EXPECT_EQ(0, buffer.DeliverRecordedBlock());
  ASSERT_EQ(1u, transport.recorded.size());
  EXPECT_EQ(960u, transport.recorded[0].nSamples);
  EXPECT_EQ(4u, transport.recorded[0].bytesPerSample);

  // A refused block must not leave its count behind for the next delivery.
  EXPECT_EQ(-1, buffer.SetRecordedBlock(block.data(), 961));
  EXPECT_EQ(-1, buffer.DeliverRecordedBlock());
  EXPECT_EQ(1u, transport.recorded.size());

  EXPECT_EQ(960, buffer.RequestPlayoutBlock(960));
  // An oversized request is refused, and the copy after it says so itself
  // rather than handing out an empty block.
  EXPECT_EQ(-1, buffer.RequestPlayoutBlock(961));
  // The fill value 7 shows whether the refused copy touched the caller's memory.
  std::vector<int16_t> out(961 * 2, 7);
  EXPECT_EQ(-1, buffer.GetPlayoutData(out.data()));
  EXPECT_EQ(7, out[0]);
}

TEST(AudioDeviceBufferTest, NothingIsDeliveredBeforeTheFormatIsKnown) {
  int16_t block[160] = {};
  struct Case {
    uint32_t rate;
    uint8_t channels;
  } cases[] = {{0, 1}, {16000, 0}};
  // Each case leaves out one half of the recording format. The playout format is not set at all,
  // so the playout request fails in both.
  for (const Case& c : cases) {
    AudioDeviceBuffer buffer;
    RecordingTransport transport;
    buffer.RegisterAudioCallback(&transport);
    buffer.SetRecordingSampleRate(c.rate);
    if (c.channels)
      buffer.SetRecordingChannels(c.channels);
    // The result is left unchecked on purpose of the next step: what counts is that nothing is
    // left to deliver.
    buffer.SetRecordedBlock(block, 160);
    EXPECT_EQ(-1, buffer.DeliverRecordedBlock());
    EXPECT_EQ(-1, buffer.RequestPlayoutBlock(160));
    EXPECT_TRUE(transport.recorded.empty());
  }
}

TEST(AudioDeviceBufferTest, SelectedChannelOfInterleavedStereo) {
  AudioDeviceBuffer buffer;
  RecordingTransport transport;
  buffer.RegisterAudioCallback(&transport);
  buffer.SetRecordingSampleRate(48000);
  buffer.SetRecordingChannels(1);
  // With one channel there is no right channel to pick, so the choice is refused until the format
  // is stereo.
  EXPECT_EQ(-1, buffer.SetRecordingChannel(kRightChannelOnly));

  buffer.SetRecordingChannels(2);
  ASSERT_EQ(0, buffer.SetRecordingChannel(kRightChannelOnly));
  // Left samples are positive and right ones negative, so a copy with the wrong offset or stride
  // shows up at once.
  const int16_t stereo[8] = {1, -1, 2, -2, 3, -3, 4, -4};
  ASSERT_EQ(0, buffer.SetRecordedBlock(stereo, 4));
  ASSERT_EQ(0, buffer.DeliverRecordedBlock());
  ASSERT_EQ(1u, transport.recorded.size());
  EXPECT_EQ((std::vector<int16_t>{-1, -2, -3, -4}),
            transport.recorded[0].samples);
  // Selecting one channel halves the bytes per frame from 4 to 2, yet the channel count passed on
  // is still the 2 of the recording format.
  EXPECT_EQ(2u, transport.recorded[0].bytesPerSample);
  EXPECT_EQ(2u, transport.recorded[0].channels);

  ASSERT_EQ(0, buffer.SetRecordingChannel(kLeftChannelOnly));
  ASSERT_EQ(0, buffer.SetRecordedBlock(stereo, 4));
  ASSERT_EQ(0, buffer.DeliverRecordedBlock());
  EXPECT_EQ((std::vector<int16_t>{1, 2, 3, 4}), transport.recorded[1].samples);
}

TEST(AudioDeviceBufferTest, DelaysDriftAndMicrophoneLevels) {
  TraceLines trace;
  AudioDeviceBuffer buffer;
  RecordingTransport transport;
  buffer.RegisterAudioCallback(&transport);
  SetFormat(&buffer, 16000, 1);
  int16_t block[160] = {};

  buffer.SetDelaysAndDrift(200, 100, -3);
  // The warning depends on the sum of both delays: 200 + 100 = 300 passes quietly, while 200 + 101
  // = 301 is traced.
  EXPECT_FALSE(TraceLines::Has(trace.Drain(), "too long delay (play:200 rec:100)"));
  buffer.SetDelaysAndDrift(200, 101, 5);
  EXPECT_TRUE(TraceLines::Has(trace.Drain(), "too long delay (play:200 rec:101)"));

  buffer.SetCurrentMicrophoneLevel(77);
  transport.answerMicLevel = 120;
  buffer.SetRecordedBlock(block, 160);
  ASSERT_EQ(0, buffer.DeliverRecordedBlock());
  // The transport gets the two delays as one sum, 200 + 101 = 301, with the drift from the latest
  // call.
  EXPECT_EQ(301u, transport.recorded[0].totalDelay);
  EXPECT_EQ(5, transport.recorded[0].drift);
  EXPECT_EQ(77u, transport.recorded[0].micLevel);
  EXPECT_EQ(120u, buffer.NewMicrophoneLevel());

  // A failed engine call keeps the level asked for before.
  transport.answerMicLevel = 9;
  transport.recordResult = -1;
  // No new block is set here: a delivered block stays in the buffer and can be delivered again.
  ASSERT_EQ(0, buffer.DeliverRecordedBlock());
  EXPECT_EQ(120u, buffer.NewMicrophoneLevel());
  transport.recordResult = 0;
  ASSERT_EQ(0, buffer.DeliverRecordedBlock());
  EXPECT_EQ(9u, buffer.NewMicrophoneLevel());
}

TEST(AudioDeviceBufferTest, UndeliveredPlayoutIsSilenceNotAnOldBlock) {
  TraceLines trace;
  AudioDeviceBuffer buffer;
  RecordingTransport transport;
  SetFormat(&buffer, 16000, 1);
  int16_t out[160];

  buffer.RegisterAudioCallback(&transport);
  ASSERT_EQ(160, buffer.RequestPlayoutBlock(160));
  ASSERT_EQ(160, buffer.GetPlayoutData(out));
  EXPECT_EQ(7, out[0]);
  EXPECT_EQ(7, out[159]);

  // The transport now fills 100 of 160 frames with 5. Frames 100 to 159 must be 0; a 7 there would
  // be left over from the previous block.
  transport.playFrames = 100;
  transport.playValue = 5;
  ASSERT_EQ(100, buffer.RequestPlayoutBlock(160));
  ASSERT_EQ(160, buffer.GetPlayoutData(out));
  EXPECT_EQ(5, out[99]);
  EXPECT_EQ(0, out[100]);
  EXPECT_EQ(0, out[159]);

  buffer.RegisterAudioCallback(nullptr);
  trace.Drain();
  // Without a transport the request returns 0 delivered frames, not -1, so the following copy
  // still yields a full block of silence.
  EXPECT_EQ(0, buffer.RequestPlayoutBlock(160));
  ASSERT_EQ(160, buffer.GetPlayoutData(out));
  EXPECT_EQ(0, out[0]);
  int16_t block[160] = {};
  buffer.SetRecordedBlock(block, 160);
  EXPECT_EQ(0, buffer.DeliverRecordedBlock());
  const std::vector<std::string> lines = trace.Drain();
  EXPECT_TRUE(TraceLines::Has(
      lines, "failed to feed data to playout (AudioTransport does not exist)"));
  EXPECT_TRUE(TraceLines::Has(
      lines, "failed to deliver recorded data (AudioTransport does not exist)"));
}

TEST(AudioDeviceBufferTest, FileRecordingsRestartEmptyAndFailCleanly) {
  const std::string dir = TempDir();
  const std::string rec = dir + "/rec.raw";
  const std::string play = dir + "/play.raw";
  {
    // The inner scope destroys the buffer before the files and their directory are removed.
    AudioDeviceBuffer buffer;
    RecordingTransport transport;
    buffer.RegisterAudioCallback(&transport);
    SetFormat(&buffer, 16000, 1);
    int16_t block[160] = {};
    int16_t out[160];

    ASSERT_EQ(0, buffer.StartInputFileRecording(rec.c_str()));
    ASSERT_EQ(0, buffer.StartOutputFileRecording(play.c_str()));
    for (int i = 0; i < 3; ++i) {
      buffer.SetRecordedBlock(block, 160);
      buffer.RequestPlayoutBlock(160);
      buffer.GetPlayoutData(out);
    }
    buffer.StopOutputFileRecording();
    // Three blocks of 160 samples at 2 bytes each make 960 bytes.
    EXPECT_EQ(960, FileSize(play));

    // Restarting truncates: the new recording holds only the new block.
    ASSERT_EQ(0, buffer.StartInputFileRecording(rec.c_str()));
    buffer.SetRecordedBlock(block, 160);
    // The directory does not exist, so the open fails, but only after the running recording has
    // been closed.
    EXPECT_EQ(-1, buffer.StartInputFileRecording(
                      (dir + "/missing/rec.raw").c_str()));
    // One block is 160 * 2 = 320 bytes. Appending to the first three blocks would have given 1280.
    EXPECT_EQ(320, FileSize(rec));
    // The old file was closed: later blocks go nowhere.
    buffer.SetRecordedBlock(block, 160);
    EXPECT_EQ(320, FileSize(rec));
  }
  unlink(rec.c_str());
  unlink(play.c_str());
  rmdir(dir.c_str());
}

// Blocks inside RecordedDataIsAvailable until released.
class BlockingTransport : public RecordingTransport {
 public:
  // Signals that the call has begun, then holds it until the test sets release. The wait is
  // limited to 10 seconds so a broken test ends instead of hanging, and the base class records the
  // call afterwards.
  int32_t RecordedDataIsAvailable(const void* a, const uint32_t n,
                                  const uint8_t b, const uint8_t c,
                                  const uint32_t r, const uint32_t d,
                                  const int32_t drift, const uint32_t m,
                                  uint32_t& nm) override {
    entered->Set();
    release->Wait(10000);
    finished = true;
    return RecordingTransport::RecordedDataIsAvailable(a, n, b, c, r, d,
                                                       drift, m, nm);
  }
  std::unique_ptr<EventWrapper> entered{EventWrapper::Create()};
  std::unique_ptr<EventWrapper> release{EventWrapper::Create()};
  // Written on the capture thread and read on the test thread, hence atomic.
  std::atomic<bool> finished{false};
};

TEST(AudioDeviceBufferTest, UnregisteringWaitsForTheCallInProgress) {
  AudioDeviceBuffer buffer;
  BlockingTransport transport;
  buffer.RegisterAudioCallback(&transport);
  SetFormat(&buffer, 16000, 1);
  int16_t block[160] = {};
  buffer.SetRecordedBlock(block, 160);

  std::thread capture([&] { buffer.DeliverRecordedBlock(); });
  // Unregistering may start only once the capture thread is inside the transport; otherwise there
  // would be no call to wait for.
  ASSERT_EQ(kEventSignaled, transport.entered->Wait(10000));
  std::atomic<bool> unregistered{false};
  std::thread engine([&] {
    buffer.RegisterAudioCallback(nullptr);
    unregistered = true;
  });
  // Gives the engine thread time to return too early. A slow scheduler can hide such an error but
  // cannot make correct code fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(unregistered);
  transport.release->Set();
  engine.join();
  capture.join();
  EXPECT_TRUE(unregistered);
  EXPECT_TRUE(transport.finished);
  // No call after the unregistration returned.
  EXPECT_EQ(0, buffer.DeliverRecordedBlock());
  // The count is still 1, from the call that was held; the delivery after unregistering returned 0
  // without reaching the transport.
  EXPECT_EQ(1u, transport.RecordedCount());
}

}  // namespace
}  // namespace morva
