/*
 * Runs the wave and mixer calls against a test sound server that has one speaker and one
 * microphone, and compares the results with what the server itself reports. The fixture attaches
 * that server to the wave layer before each test and detaches it afterwards. The server applies
 * changes asynchronously, so the tests poll with WaitForSoundServer for the effect of a change
 * instead of checking it at once.
 */
#include "platform/audio/soundserverwave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/soundserver.h"
#include "platform/audio/soundservertestsupport.h"
#include "platform/testing/missing.h"

namespace platform {
namespace {

// The wave devices and mixers of a sound server of the test's own.
class SoundServerWaveTest : public SoundServerTestBase {
 protected:
  void SetUp() override {
    SoundServerTestBase::SetUp();
    // Without a connection nothing is attached.
    if (!Connected())
      return;
    SetWaveSoundServer(server_.get());
  }
  // Detaches the wave layer so that it holds no pointer to this test's server when the next test
  // runs.
  void TearDown() override { SetWaveSoundServer(nullptr); }

  // The server's volume and mute of a device, as pactl prints them.
  std::string Pactl(const std::string& what) {
    std::string out;
    test_server_.Pactl(what, &out);
    return out;
  }

};

TEST_F(SoundServerWaveTest, WaveDevicesAreTheServersDevices) {
  ASSERT_EQ(waveOutGetNumDevs(), 1u);
  ASSERT_EQ(waveInGetNumDevs(), 1u);
  WaveCaps caps;
  ASSERT_EQ(waveOutGetDevCaps(0, &caps), kMmOk);
  EXPECT_EQ(caps.productName, "Test Speaker");
  ASSERT_EQ(waveInGetDevCaps(0, &caps), kMmOk);
  EXPECT_EQ(caps.productName, "Test Microphone");
  char id[64] = {};
  ASSERT_EQ(waveInMessage(0, kDrvQueryFunctionInstanceId,
                          reinterpret_cast<uintptr_t>(id), sizeof(id)),
            kMmOk);
  // The instance id is the server's name for the device, not the description that the capabilities
  // show.
  EXPECT_STREQ(id, "microphone");

  const int module = test_server_.AddSink("headset", "Test Headset");
  ASSERT_GE(module, 0);
  ASSERT_TRUE(WaitForSoundServer([&] {
    return server_->FindDevice(AudioFlow::kRender, "headset", nullptr);
  }));
  // The new sink has to be known to the server object first, hence the wait above; the sync then
  // brings the wave device list up to date. Two outputs and one input make the three mixers
  // expected below.
  SyncWaveSoundServer();
  ASSERT_EQ(waveOutGetNumDevs(), 2u);
  ASSERT_EQ(waveOutGetDevCaps(1, &caps), kMmOk);
  EXPECT_EQ(caps.productName, "Test Headset");
  EXPECT_EQ(mixerGetNumDevs(), 3u);
}

// The mixer's controls move the server's volume and mute; the boost is
// 20 dB on top, divided out of the volume read back.
TEST_F(SoundServerWaveTest, MixerControlsAreTheServersVolumes) {
  // 9 is no mixer number here, so a call that leaves its output untouched fails the checks below.
  uint32_t speaker = 9, microphone = 9;
  ASSERT_EQ(mixerGetIdOfWaveDevice(true, 0, &speaker), kMmOk);
  ASSERT_EQ(mixerGetIdOfWaveDevice(false, 0, &microphone), kMmOk);
  EXPECT_EQ(speaker, 0u);
  EXPECT_EQ(microphone, 1u);
  struct Case {
    uint32_t mixer, control;
    int64_t value;
    const char* pactl;
    const char* shows;
  } cases[] = {
      {0, 1, 16384, "get-sink-volume speaker", "16384 /  25%"},
      {0, 2, 1, "get-sink-mute speaker", "Mute: yes"},
      {1, 1, 32768, "get-source-volume microphone", "32769 /  50%"},
      {1, 3, 1, "get-source-volume microphone", "70599 / 108%"},
      {1, 2, 1, "get-source-mute microphone", "Mute: yes"},
  };
  // The cases build on each other: the boost case expects 70599 because the case before it left
  // the microphone at 32769, and 20 dB multiplies that by about 2.154 on the server's cubic volume
  // scale.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pactl);
    ASSERT_EQ(mixerSetControlDetails(c.mixer, c.control, 1, &c.value),
              kMmOk);
    EXPECT_TRUE(WaitForSoundServer([&] {
      return Pactl(c.pactl).find(c.shows) != std::string::npos;
    })) << Pactl(c.pactl);
  }
  int64_t volume = 0;
  ASSERT_EQ(mixerGetControlDetails(1, 1, 1, &volume), kMmOk);
  // The boost is still on, so the slider reads as it was set although the server stands at 108 %.
  // One step of rounding is allowed.
  EXPECT_NEAR(volume, 32768, 1);
  // A change made elsewhere is read back.
  ASSERT_EQ(test_server_.Pactl("set-sink-volume speaker 75%"), 0);
  EXPECT_TRUE(WaitForSoundServer([&] {
    // 75 % is 49152 on the server's scale, and 49152 * 65535 / 65536 rounds to 49151.
    return mixerGetControlDetails(0, 1, 1, &volume) == kMmOk &&
           volume == 49151;
  })) << volume;
}

// A tone written to the speaker's wave output comes back from the
// microphone's wave input.
TEST_F(SoundServerWaveTest, StreamsPlayAndRecordThroughTheServer) {
  WaveFormat format;
  format.channels = 1;
  format.samplesPerSec = 48000;
  format.bitsPerSample = 16;
  format.blockAlign = 2;
  format.avgBytesPerSec = 96000;
  WaveHandle out = 0, in = 0;
  ASSERT_EQ(waveOutOpen(&out, 0, format, 0), kMmOk);
  ASSERT_EQ(waveInOpen(&in, 0, format, 0), kMmOk);
  constexpr int kBlocks = 8, kFrames = 4800;
  // The vectors get their full size up front: the headers and samples are handed out by address
  // and must not move while the buffers are queued.
  std::vector<std::vector<int16_t>> played(kBlocks), heard(kBlocks);
  std::vector<WaveHeader> out_headers(kBlocks), in_headers(kBlocks);
  for (int b = 0; b < kBlocks; ++b) {
    heard[b].assign(kFrames, 0);
    in_headers[b].data = reinterpret_cast<char*>(heard[b].data());
    in_headers[b].bufferLength = kFrames * 2;
    ASSERT_EQ(waveInPrepareHeader(in, &in_headers[b]), kMmOk);
    ASSERT_EQ(waveInAddBuffer(in, &in_headers[b]), kMmOk);
  }
  // Recording starts before anything is written, so the start of the tone is not missed.
  ASSERT_EQ(waveInStart(in), kMmOk);
  for (int b = 0; b < kBlocks; ++b) {
    played[b].resize(kFrames);
    for (int i = 0; i < kFrames; ++i) {
      played[b][i] = static_cast<int16_t>(
          8000 * std::sin(2 * M_PI * 440 * (b * kFrames + i) / 48000.0));
    }
    out_headers[b].data = reinterpret_cast<char*>(played[b].data());
    out_headers[b].bufferLength = kFrames * 2;
    ASSERT_EQ(waveOutPrepareHeader(out, &out_headers[b]), kMmOk);
    ASSERT_EQ(waveOutWrite(out, &out_headers[b]), kMmOk);
  }
  EXPECT_TRUE(WaitForSoundServer([&] {
    return (WaveHeaderFlags(out_headers[kBlocks - 1]) & kWhdrDone) &&
           (WaveHeaderFlags(in_headers[kBlocks - 1]) & kWhdrDone);
  }));
  uint32_t position = 0;
  ASSERT_EQ(waveOutGetPosition(out, &position), kMmOk);
  // 8 blocks of 4800 frames are 38400 frames, or 0.8 s; at least 34560 of them must have been
  // played.
  EXPECT_GE(position, uint32_t{kBlocks * kFrames} * 9 / 10);
  // Somewhere in what was recorded, the tone at its level.
  double loudest = 0;
  for (const std::vector<int16_t>& block : heard) {
    double sum = 0;
    for (int16_t x : block)
      sum += double(x) * x;
    // The loudest block is taken because the first ones may hold silence from before the tone
    // arrived. A block of 4800 frames holds 44 whole periods of 440 Hz, so its RMS is that of the
    // sine, 8000 / sqrt(2) or about 5657.
    loudest = std::max(loudest, std::sqrt(sum / kFrames));
  }
  EXPECT_NEAR(loudest, 8000 / std::sqrt(2.0), 300);
  // Reset comes first so that no buffer is still queued when its header is unprepared and the
  // device closed.
  waveInReset(in);
  waveOutReset(out);
  for (int b = 0; b < kBlocks; ++b) {
    waveInUnprepareHeader(in, &in_headers[b]);
    waveOutUnprepareHeader(out, &out_headers[b]);
  }
  EXPECT_EQ(waveInClose(in), kMmOk);
  EXPECT_EQ(waveOutClose(out), kMmOk);
}

}  // namespace
}  // namespace platform
