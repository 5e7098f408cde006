/*
 * Drives VP8Encoder through its public interface and checks the settings it hands the codec, the
 * flags of each frame and what reaches the callback. A fixture gives each test a new encoder and a
 * sink that records the delivered frames, while a pattern source supplies pictures with timestamps
 * 3000 ticks apart. The tests follow the order a caller needs: InitEncode, registering the sink,
 * then Encode, with SetRates or feedback messages in between. Several expectations are worked out
 * by hand from the rate, size and timing rules of the encoder.
 */
#include "morva/video_modules/video_coding/vp8encoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "morva/video_modules/video_coding/test/vp8testsource.h"
#include "morva/video_modules/video_coding/vp8decoder.h"
#include "vpk/testing/vp8_call_path_config.h"

namespace morva {
namespace {

// A plain single-stream set-up that the tests vary: 300 kbit/s to start with, no maximum, 30
// frames a second and one temporal layer.
VideoCodec Vp8EncTestCodec(uint16_t width, uint16_t height) {
  VideoCodec codec;
  codec.codecType = kVideoCodecVP8;
  codec.plType = 120;
  codec.width = width;
  codec.height = height;
  codec.startBitrate = 300;
  codec.maxBitrate = 0;
  codec.maxFramerate = 30;
  codec.codecSpecific.VP8.numberOfTemporalLayers = 1;
  return codec;
}

// 160 x 120, 320 x 240 and 640 x 480 at 100, 300 and 1000 kbit/s at most.
VideoCodec Vp8EncSimulcastCodec() {
  VideoCodec codec = Vp8EncTestCodec(640, 480);
  codec.numberOfSimulcastStreams = 3;
  // Ordered from the smallest up, as InitEncode requires: the last entry has to be the codec's own
  // 640x480.
  const uint16_t sizes[3][2] = {{160, 120}, {320, 240}, {640, 480}};
  const uint32_t maxima[3] = {100, 300, 1000};
  for (int i = 0; i < 3; ++i) {
    codec.simulcastStream[i].width = sizes[i][0];
    codec.simulcastStream[i].height = sizes[i][1];
    codec.simulcastStream[i].maxBitrate = maxima[i];
  }
  return codec;
}

// The sink is declared last and so destroyed first. The encoder's destructor makes no callback, so
// it does not need the sink any more.
class VP8EncoderTest : public ::testing::Test {
 protected:
  std::unique_ptr<VP8Encoder> encoder_{VP8Encoder::Create()};
  vcmtest::Vp8FrameSink sink_;
};

// Each case changes a codec that would be accepted, so that a refusal comes from the one setting
// named. The simulcast cases replace the codec altogether before spoiling it.
TEST_F(VP8EncoderTest, RefusesBadSettings) {
  struct Case {
    const char* what;
    void (*change)(VideoCodec&);
    int32_t cores;
  };
  const Case cases[] = {
      {"0 fps", [](VideoCodec& c) { c.maxFramerate = 0; }, 1},
      {"maximum below start", [](VideoCodec& c) { c.maxBitrate = 200; }, 1},
      {"zero width", [](VideoCodec& c) { c.width = 0; }, 1},
      {"zero height", [](VideoCodec& c) { c.height = 0; }, 1},
      {"no core", [](VideoCodec&) {}, 0},
      {"feedback with simulcast",
       [](VideoCodec& c) {
         c = Vp8EncSimulcastCodec();
         c.codecSpecific.VP8.feedbackModeOn = true;
       },
       1},
      {"top stream not the codec size",
       [](VideoCodec& c) {
         c = Vp8EncSimulcastCodec();
         // The top stream becomes 320x480 while the codec stays 640x480.
         c.simulcastStream[2].width = 320;
       },
       1},
      {"differing aspect",
       [](VideoCodec& c) {
         c = Vp8EncSimulcastCodec();
         // The lowest stream becomes 320x120, whose whole quotient of 2 differs from the 1 of the
         // 320x240 stream above it.
         c.simulcastStream[0].width = 320;
       },
       1},
      {"five streams",
       [](VideoCodec& c) {
         c = Vp8EncSimulcastCodec();
         // One more than the record can hold, so it must be refused before any stream entry is
         // read.
         c.numberOfSimulcastStreams = 5;
       },
       1},
  };
  EXPECT_EQ(kVideoCodecErrParameter, encoder_->InitEncode(nullptr, 1, 1200));
  for (const Case& c : cases) {
    VideoCodec codec = Vp8EncTestCodec(320, 240);
    c.change(codec);
    EXPECT_EQ(kVideoCodecErrParameter,
              encoder_->InitEncode(&codec, c.cores, 1200))
        << c.what;
  }
  // Nothing was set up by the refusals.
  vcmtest::Vp8PatternSource source(320, 240);
  // Encode gives the same error for a missing callback, so the sink is registered to leave the
  // missing set-up as the cause.
  ASSERT_EQ(0, encoder_->RegisterEncodeCompleteCallback(&sink_));
  EXPECT_EQ(kVideoCodecUninitialized,
            encoder_->Encode(source.Frame(0), nullptr, kDeltaFrame));

  // Resilience 2 is refused once the old state is gone.
  VideoCodec good = Vp8EncTestCodec(320, 240);
  ASSERT_EQ(0, encoder_->InitEncode(&good, 1, 1200));
  VideoCodec resilient = good;
  resilient.codecSpecific.VP8.resilience = 2;
  // This refusal comes after Release, unlike those above, so the encoder that worked a moment ago
  // must now refuse both Encode and SetRates.
  EXPECT_EQ(kVideoCodecErrParameter, encoder_->InitEncode(&resilient, 1, 1200));
  EXPECT_EQ(kVideoCodecUninitialized,
            encoder_->Encode(source.Frame(0), nullptr, kDeltaFrame));
  EXPECT_EQ(kVideoCodecUninitialized, encoder_->SetRates(300, 30));
}

TEST_F(VP8EncoderTest, ConfigurationOfTheCallPath) {
  VideoCodec codec = Vp8EncTestCodec(640, 480);
  ASSERT_EQ(0, encoder_->InitEncode(&codec, 1, 1200));
  // Starts from the codec's own defaults, as InitEncode does, so that fields neither side sets
  // compare equal.
  vpk_enc_config expected;
  ASSERT_EQ(VPK_STATUS_OK,
            vpk_codec_enc_config_default(vpk_codec_vp8_cx(), &expected, 0));
  vp8_call_path_config(&expected, 640, 480, 300);
  const vpk_enc_config& got = *encoder_->Configuration(0);
  EXPECT_EQ(expected.g_w, got.g_w);
  EXPECT_EQ(expected.g_h, got.g_h);
  EXPECT_EQ(expected.g_timebase.num, got.g_timebase.num);
  EXPECT_EQ(expected.g_timebase.den, got.g_timebase.den);
  EXPECT_EQ(expected.g_threads, got.g_threads);
  EXPECT_EQ(expected.g_lag_in_frames, got.g_lag_in_frames);
  EXPECT_EQ(expected.rc_end_usage, got.rc_end_usage);
  EXPECT_EQ(expected.rc_dropframe_thresh, got.rc_dropframe_thresh);
  EXPECT_EQ(expected.rc_target_kbps, got.rc_target_kbps);
  EXPECT_EQ(expected.rc_min_quantizer, got.rc_min_quantizer);
  EXPECT_EQ(expected.rc_max_quantizer, got.rc_max_quantizer);
  EXPECT_EQ(expected.rc_undershoot_pct, got.rc_undershoot_pct);
  EXPECT_EQ(expected.rc_overshoot_pct, got.rc_overshoot_pct);
  EXPECT_EQ(expected.rc_buffer_ms, got.rc_buffer_ms);
  EXPECT_EQ(expected.rc_buffer_initial_ms, got.rc_buffer_initial_ms);
  EXPECT_EQ(expected.rc_buffer_optimal_ms, got.rc_buffer_optimal_ms);
  EXPECT_EQ(expected.kf_mode, got.kf_mode);
  EXPECT_EQ(expected.kf_min_dist, got.kf_min_dist);
  EXPECT_EQ(expected.kf_max_dist, got.kf_max_dist);
  // One stream may be resized by the encoder; no resilience without layers.
  EXPECT_EQ(1u, got.rc_resize_allowed);
  EXPECT_EQ(0u, got.g_error_resilience);
  EXPECT_EQ(-6, encoder_->CpuSpeed());

  // Feedback mode leaves key frames to the peer's requests.
  codec.codecSpecific.VP8.feedbackModeOn = true;
  // Setting up again clears the configurations, so the reference taken above is no longer used and
  // the configuration is fetched anew.
  ASSERT_EQ(0, encoder_->InitEncode(&codec, 1, 1200));
  EXPECT_EQ(VPK_KF_DISABLED, encoder_->Configuration(0)->kf_mode);
}

// The rows sit on both sides of the limits. 704x576 is exactly the size limit and keeps one thread
// despite four cores; 720x576 gets two threads with four cores but one with a single core. The
// intra target is 30 times the frame rate, so 30, 15 and 10 frames a second give 900, 450 and 300,
// the last being the floor.
TEST_F(VP8EncoderTest, SpeedThreadsAndIntraTarget) {
  const struct {
    uint16_t width, height;
    int cores;
    uint8_t complexity;
    uint8_t fps;
    unsigned threads;
    int speed;
    uint32_t intra;
  } cases[] = {
      {704, 576, 4, 0, 30, 1, -6, 900}, {720, 576, 4, 1, 30, 2, -5, 900},
      {720, 576, 1, 2, 10, 1, -4, 300}, {320, 240, 2, 3, 15, 1, -3, 450},
  };
  for (const auto& c : cases) {
    VideoCodec codec = Vp8EncTestCodec(c.width, c.height);
    codec.codecSpecific.VP8.complexity = c.complexity;
    codec.maxFramerate = c.fps;
    ASSERT_EQ(0, encoder_->InitEncode(&codec, c.cores, 1200));
    EXPECT_EQ(c.threads, encoder_->Configuration(0)->g_threads) << c.width;
    EXPECT_EQ(c.speed, encoder_->CpuSpeed()) << int{c.complexity};
    EXPECT_EQ(c.intra, encoder_->MaxIntraTarget()) << int{c.fps};
  }
}

TEST_F(VP8EncoderTest, EncodeRefusesWhatItCannotRead) {
  VideoCodec codec = Vp8EncTestCodec(320, 240);
  vcmtest::Vp8PatternSource source(320, 240);
  EXPECT_EQ(kVideoCodecUninitialized,
            encoder_->Encode(source.Frame(0), nullptr, kDeltaFrame));
  ASSERT_EQ(0, encoder_->InitEncode(&codec, 1, 1200));
  // The encoder is set up now, so the same error comes from the missing callback.
  EXPECT_EQ(kVideoCodecUninitialized,
            encoder_->Encode(source.Frame(0), nullptr, kDeltaFrame));
  ASSERT_EQ(0, encoder_->RegisterEncodeCompleteCallback(&sink_));
  RawImage image = source.Frame(0);
  image.buffer = nullptr;
  EXPECT_EQ(kVideoCodecErrParameter,
            encoder_->Encode(image, nullptr, kDeltaFrame));
  // A smaller picture, or a buffer short of the chroma planes.
  vcmtest::Vp8PatternSource small(176, 144);
  EXPECT_EQ(kVideoCodecErrParameter,
            encoder_->Encode(small.Frame(0), nullptr, kDeltaFrame));
  image = source.Frame(0);
  // Just the luma plane: 76800 bytes, where 320x240 needs 115200 with chroma.
  image.length = 320 * 240;
  EXPECT_EQ(kVideoCodecErrParameter,
            encoder_->Encode(image, nullptr, kDeltaFrame));
  EXPECT_TRUE(sink_.Frames().empty());
  EXPECT_EQ(kVideoCodecErrParameter, encoder_->SetRates(300, 0));
  // The refusals above must not have disturbed the encoder: a proper picture still goes through
  // and is the first to reach the sink.
  EXPECT_EQ(0, encoder_->Encode(source.Frame(0), nullptr, kDeltaFrame));
  EXPECT_EQ(1u, sink_.Frames().size());
}

TEST_F(VP8EncoderTest, KeyFramesOnRequestAndAtLowRates) {
  VideoCodec codec = Vp8EncTestCodec(640, 480);
  // Above the low-rate limit of 307, so that the first row of the table below is the first rate to
  // fall under it.
  codec.startBitrate = 600;
  ASSERT_EQ(0, encoder_->InitEncode(&codec, 1, 1200));
  ASSERT_EQ(0, encoder_->RegisterEncodeCompleteCallback(&sink_));
  vcmtest::Vp8PatternSource source(640, 480);
  int index = 0;
  // Encodes the next picture and returns the type of the frame the sink received last.
  auto next = [&](VideoFrameType type) {
    EXPECT_EQ(0, encoder_->Encode(source.Frame(index++), nullptr, type));
    return sink_.Frames().back().image.frameType;
  };
  // No key frame was asked for: the first frame of a stream has nothing to refer to and is one
  // anyway.
  EXPECT_EQ(kKeyFrame, next(kDeltaFrame));
  EXPECT_EQ(kDeltaFrame, next(kDeltaFrame));
  EXPECT_EQ(kKeyFrame, next(kKeyFrame));
  EXPECT_EQ(kDeltaFrame, next(kDeltaFrame));
  // Below 640 * 480 / 1000 = 307 kbit/s once: one key frame.
  const struct {
    uint32_t kbps;
    bool key;
  } rates[] = {{300, true},   // latched at 300
               {600, false},  // not above twice that
               {160, false},  // within a factor of two
               {140, false},  // below half: the latch is cleared
               {130, true}};  // a low rate starts afresh
  for (const auto& r : rates) {
    ASSERT_EQ(0, encoder_->SetRates(r.kbps, 30));
    ASSERT_EQ(0, encoder_->Encode(source.Frame(index++), nullptr, kDeltaFrame));
    // The flags are compared rather than the frame type, because the codec may choose key frames
    // of its own or drop a frame at these rates.
    EXPECT_EQ(r.key ? VPK_ENC_FORCE_KEY_FRAME : 0, encoder_->LastEncodeFlags())
        << r.kbps;
    // A second frame at the same rate shows that a request is used up by one frame.
    ASSERT_EQ(0, encoder_->Encode(source.Frame(index++), nullptr, kDeltaFrame));
    EXPECT_EQ(0, encoder_->LastEncodeFlags()) << r.kbps;
  }
  EXPECT_EQ(130u, encoder_->Configuration(0)->rc_target_kbps);
}

TEST_F(VP8EncoderTest, PartitionsAndCodecInformation) {
  VideoCodec codec = Vp8EncTestCodec(320, 240);
  ASSERT_EQ(0, encoder_->InitEncode(&codec, 1, 1200));
  ASSERT_EQ(0, encoder_->RegisterEncodeCompleteCallback(&sink_));
  vcmtest::Vp8PatternSource source(320, 240);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(0, encoder_->Encode(source.Frame(i), nullptr, kDeltaFrame));
  }
  const auto& frames = sink_.Frames();
  ASSERT_EQ(4u, frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    const vcmtest::Vp8SentFrame& f = frames[i];
    ASSERT_TRUE(f.hasInfo);
    EXPECT_EQ(kVideoCodecVP8, f.info.codecType);
    const CodecSpecificInfoVP8& vp8 = f.info.codecSpecific.VP8;
    // The first id is random, so the others are counted from it; the mask covers a start close to
    // the wrap, where 32767 is followed by 0.
    EXPECT_EQ((frames[0].info.codecSpecific.VP8.pictureId + int(i)) & 0x7FFF,
              vp8.pictureId);
    EXPECT_EQ(255, vp8.temporalIdx);
    EXPECT_EQ(-1, vp8.tl0PicIdx);
    EXPECT_EQ(-1, vp8.keyIdx);
    EXPECT_EQ(0, vp8.simulcastIdx);
    // 3000 ticks are one frame at 30 frames a second on the 90 kHz clock. The encoder passes on
    // the picture's own timestamp.
    EXPECT_EQ(3000u * i, f.image.timeStamp);
    EXPECT_EQ(320u, f.image.encodedWidth);
    EXPECT_EQ(240u, f.image.encodedHeight);
    // The first partition and the token partition, back to back.
    ASSERT_EQ(2u, f.partitionLengths.size());
    EXPECT_EQ(f.image.length, f.partitionLengths[0] + f.partitionLengths[1]);
  }
}

TEST_F(VP8EncoderTest, LargeFramesGrowTheBuffer) {
  // A picture of a few pixels codes to more than its raw bytes.
  VideoCodec codec = Vp8EncTestCodec(2, 2);
  // A very high rate, so that the rate control has no cause to squeeze the noise into few bytes.
  codec.startBitrate = 20000;
  ASSERT_EQ(0, encoder_->InitEncode(&codec, 1, 1200));
  ASSERT_EQ(0, encoder_->RegisterEncodeCompleteCallback(&sink_));
  std::vector<uint8_t> noise(I420FrameLength(2, 2));
  // A fixed seed makes the same noise in each run. The top byte is taken because the low bits of
  // such a generator repeat after a short period.
  uint32_t x = 1;
  for (uint8_t& b : noise) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  RawImage image;
  image.width = 2;
  image.height = 2;
  image.buffer = noise.data();
  image.length = static_cast<uint32_t>(noise.size());
  ASSERT_EQ(0, encoder_->Encode(image, nullptr, kKeyFrame));
  ASSERT_EQ(1u, sink_.Frames().size());
  // The raw picture has 4 + 1 + 1 = 6 bytes, which is also what InitEncode allocated, so a longer
  // frame must have passed through GrowEncodedBuffer.
  EXPECT_GT(sink_.Frames()[0].image.length, noise.size());
}

TEST_F(VP8EncoderTest, ThreeTemporalLayers) {
  VideoCodec codec = Vp8EncTestCodec(320, 240);
  codec.codecSpecific.VP8.numberOfTemporalLayers = 3;
  ASSERT_EQ(0, encoder_->InitEncode(&codec, 1, 1200));
  ASSERT_EQ(0, encoder_->RegisterEncodeCompleteCallback(&sink_));
  // The reference stays valid for this test, as nothing sets the encoder up again or releases it.
  const vpk_enc_config& cfg = *encoder_->Configuration(0);
  EXPECT_EQ(3u, cfg.ts_number_layers);
  // The base layer gets 40 percent of the 300 kbit/s.
  EXPECT_EQ(120u, cfg.ts_target_bitrate[0]);
  // No resilience was asked for; having temporal layers turns it on.
  EXPECT_EQ(1u, cfg.g_error_resilience);
  vcmtest::Vp8PatternSource source(320, 240);
  // The flags repeat after eight frames at the earliest, the layer indexes after four: frames 1
  // and 5 are both of layer 2 but differ in their flags.
  const long flags[8] = {0xC20000, 0xD60000, 0x860000, 0xD40000,
                         0xC20000, 0xD40000, 0x840000, 0xD40000};
  const int indexes[8] = {0, 2, 1, 2, 0, 2, 1, 2};
  int tl0 = -1;
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(0, encoder_->Encode(source.Frame(i), nullptr, kDeltaFrame));
    EXPECT_EQ(flags[i], encoder_->LastEncodeFlags()) << i;
    const CodecSpecificInfoVP8& vp8 = sink_.Frames().back().info.codecSpecific.VP8;
    EXPECT_EQ(indexes[i], vp8.temporalIdx) << i;
    if (i == 0) tl0 = vp8.tl0PicIdx;
    // The index counts base layer frames, so it rises by one at frame 4, the second of them, and
    // holds for the frames that follow. It has eight bits, hence the mask.
    EXPECT_EQ((tl0 + (i >= 4 ? 1 : 0)) & 0xFF, vp8.tl0PicIdx) << i;
  }
  // A requested key frame is always of the base layer.
  ASSERT_EQ(0, encoder_->Encode(source.Frame(8), nullptr, kKeyFrame));
  // The request replaces the flags of the layer pattern rather than adding to them.
  EXPECT_EQ(VPK_ENC_FORCE_KEY_FRAME, encoder_->LastEncodeFlags());
  EXPECT_EQ(0, sink_.Frames().back().info.codecSpecific.VP8.temporalIdx);
}

TEST_F(VP8EncoderTest, FeedbackModeFollowsTheAcknowledgedReference) {
  VideoCodec codec = Vp8EncTestCodec(320, 240);
  codec.codecSpecific.VP8.feedbackModeOn = true;
  ASSERT_EQ(0, encoder_->InitEncode(&codec, 1, 1200));
  ASSERT_EQ(0, encoder_->RegisterEncodeCompleteCallback(&sink_));
  // 200 ms: a refresh at most every 18000 ticks, a new long-term
  // reference at most every 23940.
  ASSERT_EQ(0, encoder_->SetChannelParameters(0, 200));
  vcmtest::Vp8PatternSource source(320, 240);
  CodecSpecificInfo info;
  // Encode reads the feedback fields only when the type is VP8.
  info.codecType = kVideoCodecVP8;
  // Known once frame 0 has been delivered; the first row with an acknowledgement is frame 3, so
  // the -1 is not used as an id.
  int keyId = -1;
  // Frames 3000 ticks apart; what each is told and the flags it gets.
  const struct {
    bool rpsi;
    bool sli;
    long flags;
  } frames[] = {
      {false, false, 0xC20000},  // no acknowledgement: last and alt-ref
      {false, false, 0xC20000},
      {false, true, 0xC20000},   // a loss, but nothing acknowledged
      {true, false, 0xE00000},   // the key frame is the golden reference
      {false, false, 0xE00000},
      {false, false, 0xE00000},
      {false, false, 0xE00000},
      {false, true, 0xE10000},   // a loss: predict only from golden
      {false, true, 0x1610000},  // no second refresh; a new alt-ref
  };
  // Frame i has the timestamp 3000 * i. The refresh at frame 7 is at 21000, so the loss told at
  // frame 8 comes 3000 ticks later, well within 18000, and causes no second one. Frame 8 is at
  // 24000, just past 23940, and so gets the new long-term reference.
  for (int i = 0; i < 9; ++i) {
    info.codecSpecific.VP8.hasReceivedRPSI = frames[i].rpsi;
    info.codecSpecific.VP8.pictureIdRPSI = static_cast<uint64_t>(keyId);
    info.codecSpecific.VP8.hasReceivedSLI = frames[i].sli;
    ASSERT_EQ(0, encoder_->Encode(source.Frame(i), &info, kDeltaFrame));
    EXPECT_EQ(frames[i].flags, encoder_->LastEncodeFlags()) << i;
    if (i == 0) keyId = sink_.Frames()[0].info.codecSpecific.VP8.pictureId;
  }
  // A requested key frame overrides the choice.
  ASSERT_EQ(0, encoder_->Encode(source.Frame(9), &info, kKeyFrame));
  EXPECT_EQ(VPK_ENC_FORCE_KEY_FRAME, encoder_->LastEncodeFlags());
}

// Walks the rate up and down and checks which streams are delivered, that they decode and that
// skipped ones are still reported.
TEST_F(VP8EncoderTest, SimulcastStreamsSwitchOnAsTheRateRises) {
  VideoCodec codec = Vp8EncSimulcastCodec();
  // Below the lowest stream's maximum of 100, so InitEncode switches on that stream alone.
  codec.startBitrate = 80;
  ASSERT_EQ(0, encoder_->InitEncode(&codec, 1, 1200));
  ASSERT_EQ(0, encoder_->RegisterEncodeCompleteCallback(&sink_));
  EXPECT_EQ(0u, encoder_->Configuration(0)->rc_resize_allowed);
  vcmtest::Vp8PatternSource source(640, 480);
  const uint16_t widths[3] = {160, 320, 640};
  // One decoder for each stream, as each stream refers only to its own earlier frames.
  std::unique_ptr<VP8Decoder> decoders[3];
  vcmtest::Vp8PictureSink pictures[3];
  for (int s = 0; s < 3; ++s) {
    decoders[s].reset(VP8Decoder::Create());
    ASSERT_EQ(0, decoders[s]->InitDecode(&codec, 1));
    decoders[s]->RegisterDecodeCompleteCallback(&pictures[s]);
  }
  // Rates, and which streams each gives.
  const struct {
    uint32_t kbps;
    bool sent[3];
  } steps[] = {{80, {true, false, false}},
               {500, {true, true, false}},
               {1500, {true, true, true}},
               {150, {true, false, false}}};
  int index = 0;
  for (const auto& step : steps) {
    ASSERT_EQ(0, encoder_->SetRates(step.kbps, 30));
    for (int n = 0; n < 3; ++n) {
      // Emptied for each picture, so that the three entries below belong to this one.
      sink_.Frames().clear();
      ASSERT_EQ(0, encoder_->Encode(source.Frame(index++), nullptr, kDeltaFrame));
      // Encoder order: the full-size stream first.
      ASSERT_EQ(3u, sink_.Frames().size());
      std::set<int> pictureIds;
      for (int e = 0; e < 3; ++e) {
        const vcmtest::Vp8SentFrame& f = sink_.Frames()[e];
        // Delivery follows the encoders, so entry 0 is simulcast stream 2.
        const int s = 2 - e;
        ASSERT_TRUE(f.hasInfo);
        EXPECT_EQ(s, f.info.codecSpecific.VP8.simulcastIdx);
        pictureIds.insert(f.info.codecSpecific.VP8.pictureId);
        if (!step.sent[s]) {
          EXPECT_EQ(kSkipFrame, f.image.frameType) << step.kbps << " " << s;
          EXPECT_EQ(0u, f.image.length);
          continue;
        }
        ASSERT_GT(f.image.length, 0u) << step.kbps << " " << s;
        EXPECT_EQ(widths[s], f.image.encodedWidth);
        // A stream switched on starts with a key frame, for all streams.
        const bool switched = step.kbps == 500 || step.kbps == 1500;
        // At 80 the lowest stream was already switched on by InitEncode, and at 150 streams are
        // only switched off, so neither step is expected to ask for a new key frame.
        if (n == 0 && switched) {
          EXPECT_EQ(kKeyFrame, f.image.frameType) << step.kbps << " " << s;
        }
        if (n > 0) {
          EXPECT_EQ(kDeltaFrame, f.image.frameType);
        }
        EncodedImage image = f.Image();
        // The decoder of a stream switched on for the first time has seen nothing yet, so this
        // succeeds only if the stream begins with a key frame.
        ASSERT_EQ(0, decoders[s]->Decode(image, false, nullptr, nullptr, 0))
            << step.kbps << " " << s;
        EXPECT_EQ(widths[s], pictures[s].width);
      }
      // The streams of one picture share its id, the skipped ones included.
      EXPECT_EQ(1u, pictureIds.size());
    }
  }
  // The last rate was 150, so the streams switched on at 500 and 1500 are off again.
  EXPECT_TRUE(encoder_->Sending(0));
  EXPECT_FALSE(encoder_->Sending(2));
}

}  // namespace
}  // namespace morva
