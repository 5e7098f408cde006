/*
 * Exercises the wave API against a virtual audio engine that the tests advance with Step, so
 * timing is exact. The tests open streams on the one output and one input that the fixture
 * installs, queue prepared headers, step the engine, and compare flags, positions and the samples
 * kept by the speaker's memory sink. Wave system, mixers, hooks and shared engine are global
 * state, so the fixture sets up what it needs and undoes it after each test.
 */
#include "platform/audio/waveapi.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/audio/virtualaudio.h"
#include "platform/audio/virtualaudiofixture.h"

namespace platform {
namespace {

// The sizes follow from the channel count: a mono frame takes 2 bytes, giving 96000 bytes per
// second, and a stereo frame 4 bytes, giving 192000.
WaveFormat Pcm48(uint16_t channels) {
  WaveFormat f;
  f.channels = channels;
  f.samplesPerSec = 48000;
  f.bitsPerSample = 16;
  f.blockAlign = static_cast<uint16_t>(channels * 2);
  f.avgBytesPerSec = 48000u * f.blockAlign;
  return f;
}

class WaveApiTest : public ::testing::Test {
 protected:
  WaveApiTest() : engine_(VirtualAudioEngine::Clock::kStepped) {
    VirtualEndpointConfig spk;
    spk.id = "spk";
    spk.flow = AudioFlow::kRender;
    spk.channels = 2;
    spk.sink.kind = AudioSinkConfig::Kind::kMemory;
    VirtualEndpointConfig mic;
    mic.id = "mic";
    mic.flow = AudioFlow::kCapture;
    mic.channels = 1;
    mic.source.kind = AudioSourceConfig::Kind::kLoopback;
    mic.source.loopbackOf = "spk";
    std::string error;
    EXPECT_TRUE(engine_.AddEndpoints({spk, mic}, &error)) << error;
    SetSharedVirtualAudioEngineForTesting(&engine_);
    // Must be read before SetWaveSystem below replaces the devices, or the destructor would have
    // nothing to restore.
    saved_ = CurrentWaveSystem();
    WaveSystem system;
    // The output is stereo with volume support but no separate left/right volume. The input is
    // mono and has an empty instance id; the refusals tested last depend on both.
    system.outputs.push_back({"Out", 1, 2, 0x0102, 0xC000, 2, 0x4, "{out}"});
    system.inputs.push_back({"In", 1, 3, 0x0102, 0x4000, 1, 0, ""});
    SetWaveSystem(system);
  }
  ~WaveApiTest() override {
    SetWaveTestHooks(WaveTestHooks());
    SetMixerSystem(MixerSystem(), nullptr);
    SetWaveSystem(saved_);
    // engine_ is destroyed only after this body has run, so the shared pointer to it has to be
    // cleared here, or it would dangle.
    SetSharedVirtualAudioEngineForTesting(nullptr);
  }

  // Points the header at the vector's own storage, so |data| must outlive the header's use and
  // must not be resized meanwhile. A failed ASSERT leaves only this helper; the calling test runs
  // on.
  static void Prepare(WaveHandle h, bool output, WaveHeader* hdr,
                      std::vector<int16_t>* data) {
    hdr->data = reinterpret_cast<char*>(data->data());
    hdr->bufferLength = static_cast<uint32_t>(data->size() * 2);
    ASSERT_EQ(kMmOk, output ? waveOutPrepareHeader(h, hdr)
                            : waveInPrepareHeader(h, hdr));
    EXPECT_EQ(kWhdrPrepared, hdr->flags);
  }

  VirtualAudioEngine engine_;
  WaveSystem saved_;
};

TEST_F(WaveApiTest, OutputPlaysQueuedHeadersInOrderAndCountsPosition) {
  WaveTestHooks hooks;
  hooks.counterBits = 24;
  hooks.counterStart = (1u << 24) - 600;  // wraps during the second block
  hooks.failWrites = 1;
  SetWaveTestHooks(hooks);
  WaveHandle h = 0;
  ASSERT_EQ(kMmOk, waveOutOpen(&h, kWaveMapper, Pcm48(1), 0));
  std::vector<int16_t> a(480, 100), b(480, -200);
  WaveHeader ha, hb;
  Prepare(h, true, &ha, &a);
  Prepare(h, true, &hb, &b);
  EXPECT_EQ(kMmError, waveOutWrite(h, &ha));  // the hooked failure
  // The hook asked for one failure and that is used up. The refused header was not queued, so the
  // same one is accepted now.
  ASSERT_EQ(kMmOk, waveOutWrite(h, &ha));
  ASSERT_EQ(kMmOk, waveOutWrite(h, &hb));
  EXPECT_EQ(kMmStillPlaying, waveOutUnprepareHeader(h, &hb));
  // All of the first block waits in the ring: the header is still queued
  // (counting queued headers must see the audio not yet played).
  EXPECT_EQ(kWhdrPrepared | kWhdrInQueue, ha.flags);
  EXPECT_EQ(kWhdrPrepared | kWhdrInQueue, hb.flags);
  EXPECT_EQ(kMmStillPlaying, waveOutUnprepareHeader(h, &ha));
  engine_.Step();
  EXPECT_EQ(kWhdrPrepared | kWhdrDone, ha.flags);  // played
  EXPECT_EQ(kWhdrPrepared | kWhdrInQueue, hb.flags);  // now in the ring
  engine_.Step();
  EXPECT_EQ(kWhdrPrepared | kWhdrDone, hb.flags);
  engine_.Step();  // an underrun: not counted in the position
  uint32_t pos = 0;
  ASSERT_EQ(kMmOk, waveOutGetPosition(h, &pos));
  // The counter starts 600 below 2^24 and 960 frames were played, so it wraps and reads 360.
  // Counting the silent third step would give 840.
  EXPECT_EQ(960u - 600u, pos);
  const std::vector<int16_t> played = engine_.MemorySink("spk");
  // Each step renders 480 stereo frames, or 960 samples, so index 960 opens the second block and
  // 1920 the silence after it.
  ASSERT_EQ(3u * 960u, played.size());
  EXPECT_EQ(100, played[0]);
  EXPECT_EQ(100, played[1]);  // mono written to both channels
  EXPECT_EQ(-200, played[960]);
  EXPECT_EQ(0, played[1920]);
  EXPECT_EQ(kMmOk, waveOutReset(h));
  EXPECT_EQ(kMmOk, waveOutClose(h));
  EXPECT_EQ(kMmInvalidHandle, waveOutWrite(h, &ha));
}

TEST_F(WaveApiTest, InputFillsAddedBuffersIncludingAShortOne) {
  // The microphone hears the speakers (loopback without delay).
  WaveTestHooks hooks;
  // 400 bytes are 200 mono samples: the first buffer ends early and its sample 200 keeps the
  // initial -1. One buffer uses the setting up, so the second is filled to its full 960 bytes.
  hooks.partialBytes = 400;
  hooks.failAddBuffers = 1;
  SetWaveTestHooks(hooks);
  WaveHandle out = 0, in = 0;
  ASSERT_EQ(kMmOk, waveOutOpen(&out, 0, Pcm48(2), 0));
  ASSERT_EQ(kMmOk, waveInOpen(&in, 0, Pcm48(1), 0));
  std::vector<int16_t> play(960, 300);
  WaveHeader hp;
  Prepare(out, true, &hp, &play);
  std::vector<int16_t> r1(480, -1), r2(480, -1);
  WaveHeader h1, h2;
  Prepare(in, false, &h1, &r1);
  Prepare(in, false, &h2, &r2);
  EXPECT_EQ(kMmError, waveInAddBuffer(in, &h1));
  ASSERT_EQ(kMmOk, waveInAddBuffer(in, &h1));
  ASSERT_EQ(kMmOk, waveInAddBuffer(in, &h2));
  ASSERT_EQ(kMmOk, waveInStart(in));
  ASSERT_EQ(kMmOk, waveOutWrite(out, &hp));
  engine_.Step();
  engine_.Step();
  EXPECT_EQ(kWhdrPrepared | kWhdrDone, h1.flags);
  EXPECT_EQ(400u, h1.bytesRecorded);  // the short buffer
  EXPECT_EQ(300, r1[0]);
  EXPECT_EQ(-1, r1[200]);
  EXPECT_EQ(kWhdrPrepared | kWhdrDone, h2.flags);
  EXPECT_EQ(960u, h2.bytesRecorded);
  uint32_t pos = 0;
  ASSERT_EQ(kMmOk, waveInGetPosition(in, &pos));
  // Two steps of 480 frames. The position does not follow the headers, which together report 1360
  // bytes, only 680 frames.
  EXPECT_EQ(960u, pos);
  EXPECT_EQ(kMmOk, waveInReset(in));
  EXPECT_EQ(kMmOk, waveInClose(in));
  EXPECT_EQ(kMmOk, waveOutClose(out));
}

TEST_F(WaveApiTest, MixerMuteAndVolumeActOnTheSamples) {
  MixerSystem mixers;
  MixerModel m;
  MixerLineModel spk;
  spk.componentType = kDstSpeakers;
  // A volume of 32768 in the range 0 to 65535 is half, which turns samples of 1000 into 500.
  spk.controls = {{1, kCtlVolume, 0, 0, "", "Volume", 0, 65535, 100, {32768}},
                  {2, kCtlMute, 0, 0, "", "Mute", 0, 1, 0, {0}}};
  m.destinations = {spk};
  mixers.mixers = {m};
  mixers.waveOutMixer = {0};
  ASSERT_TRUE(SetMixerSystem(mixers, nullptr));
  WaveHandle h = 0;
  ASSERT_EQ(kMmOk, waveOutOpen(&h, 0, Pcm48(2), 0));
  std::vector<int16_t> a(960, 1000), b(960, 1000);
  WaveHeader ha, hb;
  Prepare(h, true, &ha, &a);
  Prepare(h, true, &hb, &b);
  ASSERT_EQ(kMmOk, waveOutWrite(h, &ha));
  engine_.Step();
  const int64_t mute = 1;
  // Set after the first block was played and before the second is written, so the change shows at
  // sample 960.
  ASSERT_EQ(kMmOk, mixerSetControlDetails(0, 2, 1, &mute));
  ASSERT_EQ(kMmOk, waveOutWrite(h, &hb));
  engine_.Step();
  const std::vector<int16_t> played = engine_.MemorySink("spk");
  ASSERT_EQ(1920u, played.size());
  EXPECT_EQ(500, played[0]);  // half of full scale volume
  EXPECT_EQ(0, played[960]);
  EXPECT_EQ(kMmOk, waveOutClose(h));
}

TEST_F(WaveApiTest, CapsMessagesVolumeAndRefusals) {
  WaveCaps caps;
  ASSERT_EQ(kMmOk, waveOutGetDevCaps(0, &caps));
  EXPECT_EQ("Out", caps.productName);
  EXPECT_EQ(0x4u, caps.support);
  EXPECT_EQ(kMmBadDeviceId, waveInGetDevCaps(1, &caps));
  uint32_t size = 0;
  ASSERT_EQ(kMmOk, waveOutMessage(0, kDrvQueryFunctionInstanceIdSize,
                                  reinterpret_cast<uintptr_t>(&size), 0));
  // Five characters of "{out}" and the terminator, which is why a buffer of 5 is refused below.
  EXPECT_EQ(6u, size);
  char id[6];
  EXPECT_EQ(kMmInvalidParam,  // too small a buffer
            waveOutMessage(0, kDrvQueryFunctionInstanceId,
                           reinterpret_cast<uintptr_t>(id), 5));
  ASSERT_EQ(kMmOk, waveOutMessage(0, kDrvQueryFunctionInstanceId,
                                  reinterpret_cast<uintptr_t>(id), 6));
  EXPECT_STREQ("{out}", id);
  EXPECT_EQ(kMmNotSupported,
            waveInMessage(0, kDrvQueryFunctionInstanceIdSize,
                          reinterpret_cast<uintptr_t>(&size), 0));
  uint32_t volume = 0;
  // Left is 0x5678 and right 0x1234; both halves must come back although the device declares only
  // the common volume.
  ASSERT_EQ(kMmOk, waveOutSetVolume(0, 0x12345678));
  ASSERT_EQ(kMmOk, waveOutGetVolume(0, &volume));
  EXPECT_EQ(0x12345678u, volume);

  WaveHandle h = 0;
  // Two channels asked of the mono input.
  EXPECT_EQ(kMmBadFormat, waveInOpen(&h, 0, Pcm48(2), kWaveFormatQuery));
  EXPECT_EQ(kMmBadDeviceId, waveOutOpen(&h, 1, Pcm48(2), 0));
  WaveSystem none;
  SetWaveSystem(none);
  // With no outputs at all the mapper has no device to choose, which is reported differently from
  // an index out of range.
  EXPECT_EQ(kMmNoDriver, waveOutOpen(&h, kWaveMapper, Pcm48(2), 0));
  EXPECT_EQ(0u, waveOutGetNumDevs());
}

}  // namespace
}  // namespace platform
