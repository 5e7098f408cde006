/*
 * Drives the H.264 encoder through its public calls and checks the real NAL units that come out,
 * along with the layer state, parameter sets and errors it reports. A test first calls Build,
 * which fills the configuration and constructs the encoder, then Encode once per picture; the
 * callbacks copy each finished unit into a sink that the test reads once Encode has returned.
 * Delivery threads share that sink, so appending to it takes a lock.
 */
#include "platform/dez/dezh264enc.h"

#include <mutex>
#include <set>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dez/dezh264rtp.h"
#include "platform/dez/dezh264syntax.h"

namespace platform {
namespace {

// One NAL unit as a thread handed it over.
struct DezEncTestUnit {
  int thread;
  int layer;
  bool complete;
  std::vector<uint8_t> bytes;
};

// Threads of one round may call back at the same time, so the lock guards units, and the order of
// units from different threads is not fixed.
struct DezEncTestSink {
  DezH264EncoderEngine* engine;
  std::mutex lock;
  std::vector<DezEncTestUnit> units;
  std::set<int> threads_seen;
};

// Each unit gets its own empty buffer. The limit of 1200 lies above the 1150 bytes that slices are
// held to, so it does not shape the sizes the tests check.
bool DezEncTestBuffer(void*, int, DezDataBuffer* buffer, size_t* limit) {
  *limit = 1200;
  return DezDataBufferConstructEmpty(buffer, kDezH264OutputBufferSize, DezGetDefaultAllocator()) !=
         nullptr;
}

void DezEncTestNal(void* user, int thread, DezDataBuffer* nal) {
  auto* sink = static_cast<DezEncTestSink*>(user);
  // The layer and the completion flag must be asked for inside the callback, as they describe the
  // unit this thread is handing over now. The bytes are copied before the release gives up the
  // reference.
  DezEncTestUnit u{thread, DezH264EncoderGetNalLayer(sink->engine, thread),
                   DezH264EncoderGetNalLayerFlag(sink->engine, thread),
                   std::vector<uint8_t>(nal->data, nal->data + nal->length)};
  DezDataBufferRelease(nal);
  std::lock_guard<std::mutex> hold(sink->lock);
  sink->units.push_back(u);
}

// A moving pattern with some texture.
void DezEncTestPaint(DezImage420* image, int n) {
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      // One step of n moves the x term by two samples: x = 2 at n = 0 gives the same value as x =
      // 0 at n = 1. The cast keeps the low 8 bits.
      image->y[y * image->pitch_y + x] = static_cast<uint8_t>((x + 2 * n) ^ (y * 3));
    }
  }
  for (int y = 0; y < image->height / 2; ++y) {
    for (int x = 0; x < image->width / 2; ++x) {
      image->u[y * image->pitch_u + x] = static_cast<uint8_t>(128 + (x & 15));
      image->v[y * image->pitch_v + x] = static_cast<uint8_t>(128 - (y & 15));
    }
  }
}

class DezH264EncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DezH264EncCfgConstructDefault(&cfg_, DezGetDefaultAllocator()));
    for (auto& l : layers_)
      ASSERT_TRUE(DezH264EncSLyrCfgConstructDefault(&l, DezGetDefaultAllocator()));
  }
  void TearDown() override {
    if (engine_.state != nullptr) DezH264EncoderDestruct(&engine_);
    for (auto& l : layers_) DezH264EncSLyrCfgDestruct(&l);
    DezH264EncCfgDestruct(&cfg_);
  }
  // Returns the constructor's error code instead of asserting, so a test can expect a refusal.
  // Slots past the requested layers stay null, which ends the list.
  int Build(int layers, int temporal, int regions, int threads, int width = 640, int height = 480) {
    DezH264EncSLyrCfg* slots[kDezH264MaxSpatialLayers] = {};
    for (int i = 0; i < layers; ++i) {
      layers_[i].num_temporal_layers = temporal;
      slots[i] = &layers_[i];
    }
    cfg_.width = width;
    cfg_.height = height;
    cfg_.slices_per_layer = regions;
    cfg_.num_threads = threads;
    cfg_.bit_rate = 800;
    sink_.engine = &engine_;
    return DezH264EncoderConstruct(&engine_, &cfg_, slots, DezGetDefaultAllocator());
  }
  int Encode(int n, bool intra = false) {
    // The picture takes its size from cfg_, not from the encoder, so a test can offer a mismatched
    // picture by changing cfg_ alone.
    DezImage420* image = DezImage420Construct(cfg_.width, cfg_.height);
    DezEncTestPaint(image, n);
    const int t = intra ? kDezH264FrameTypeIntra : kDezH264FrameTypeAuto;
    const int types[kDezH264EncMaxLayers] = {t, t, t};
    sink_.units.clear();
    const int error = DezH264EncoderEncodeFromYuv420Image(&engine_, types, image, DezEncTestBuffer,
                                                          DezEncTestNal, &sink_, 30, 0);
    DezImage420Destruct(image);
    return error;
  }

  DezH264EncCfg cfg_;
  DezH264EncSLyrCfg layers_[3];
  DezH264EncoderEngine engine_{};
  DezEncTestSink sink_;
};

TEST_F(DezH264EncTest, TwoSpatialThreeTemporalLayersOfRealH264) {
  ASSERT_EQ(DEZ_H264_OK, Build(2, 3, 4, 2));
  // Three temporal layers repeat every four pictures. The TL0 index rises with each picture of
  // temporal layer 0 after the first, so picture 4 takes it from 0 to 1.
  const int pattern[] = {0, 2, 1, 2, 0, 2, 1, 2};
  const uint8_t tl0[] = {0, 0, 0, 0, 1, 1, 1, 1};
  for (int n = 0; n < 8; ++n) {
    ASSERT_EQ(DEZ_H264_OK, Encode(n)) << n;
    const bool idr = n == 0;
    int complete[2] = {0, 0};
    for (const DezEncTestUnit& u : sink_.units) {
      const int type = u.bytes[0] & 31;
      DezH264SvcNalHeader h;
      ASSERT_TRUE(DezH264SvcNalHeaderFromNalUnit(u.bytes.data(), u.bytes.size(), &h));
      if (u.layer == 0) {
        // Base-layer slices have plain H.264 types, 5 for IDR and 1 otherwise; the upper layer
        // uses type 20, whose IDR flag sits in the extension header.
        EXPECT_EQ(idr ? 5 : 1, type) << n;
      } else {
        EXPECT_EQ(20, type) << n;
        EXPECT_EQ(1, h.dependency_id);
        EXPECT_EQ(pattern[n], h.temporal_id) << n;
        EXPECT_EQ(idr, h.idr);
      }
      EXPECT_LE(u.bytes.size(), kDezH264EncSliceSize) << n;
      // Region r of the layer (r x m / 4 up to its next) comes from thread r mod 2.
      const int mbs = u.layer == 0 ? 300 : 1200;
      // Scales the first macroblock to a region: a slice starting at macroblock 600 of 1200 gives
      // 600 x 4 / 1200 = 2, so thread 2 mod 2 = 0 must deliver it.
      const int region = DezH264SliceFirstMb(u.bytes.data(), u.bytes.size()) * 4 / mbs;
      EXPECT_EQ(region % 2, u.thread) << n;
      complete[u.layer] += u.complete;
    }
    // A region may take several units but only its last one is flagged, so the flags add up to the
    // four regions, not to the unit count.
    EXPECT_EQ(4, complete[0]) << n;
    EXPECT_EQ(4, complete[1]) << n;
    for (int layer = 0; layer < 2; ++layer) {
      EXPECT_EQ(pattern[n], DezH264EncoderGetLayerTemporalId(&engine_, layer));
      EXPECT_EQ(layer, DezH264EncoderGetLayerDependencyId(&engine_, layer));
      EXPECT_EQ(idr, DezH264EncoderIsLayerIntra(&engine_, layer));
      EXPECT_EQ(tl0[n], DezH264EncoderGetLayerTl0PicIdx(&engine_, layer)) << n;
      // Picture 0 is the only IDR picture in this loop, so the count stays at 1.
      EXPECT_EQ(1, DezH264EncoderGetLayerPictureCounter(&engine_, layer));
    }
    const uint32_t qp = DezH264EncoderGetLayerTl0Counter(&engine_, 0);
    EXPECT_GE(qp, 10u);
    EXPECT_LE(qp, 51u);
    // The library's prefix of the base layer, with the picture's ids.
    DezDataBuffer prefix;
    ASSERT_EQ(DEZ_H264_OK,
              DezH264EncoderBuildPrefixNalUnit(&engine_, 0, &prefix, DezGetDefaultAllocator()));
    DezH264SvcNalHeader h;
    ASSERT_TRUE(DezH264SvcNalHeaderFromNalUnit(prefix.data, prefix.length, &h));
    EXPECT_EQ(14, h.type);
    EXPECT_EQ(pattern[n], h.temporal_id);
    EXPECT_EQ(0, h.dependency_id);
    DezDataBufferRelease(&prefix);
  }
  // Parameter sets of each layer, kept from the IDR picture.
  const DezDataBuffer *sps, *pps;
  int count = 0;
  ASSERT_TRUE(DezH264EncoderGetParameterSets(&engine_, 0, &sps, &pps, &count));
  DezH264SpsInfo info;
  ASSERT_TRUE(DezH264ParseSps(sps->data, sps->length, &info));
  EXPECT_EQ(7, sps->data[0] & 31);
  // The base layer is 320 x 240, half the configured size each way: 320 / 16 = 20 and 240 / 16 =
  // 15 macroblocks.
  EXPECT_EQ(20u, info.width_mbs);
  EXPECT_EQ(15u, info.height_mbs);
  ASSERT_EQ(1, count);
  EXPECT_EQ(8, pps->data[0] & 31);
  ASSERT_TRUE(DezH264EncoderGetParameterSets(&engine_, 1, &sps, &pps, &count));
  EXPECT_EQ(15, sps->data[0] & 31);
  ASSERT_TRUE(DezH264ParseSps(sps->data, sps->length, &info));
  EXPECT_EQ(40u, info.width_mbs);
  EXPECT_EQ(1, count);
  EXPECT_FALSE(DezH264EncoderGetParameterSets(&engine_, 2, &sps, &pps, &count));
  // A forced intra picture starts the next IDR period.
  ASSERT_EQ(DEZ_H264_OK, Encode(8, true));
  EXPECT_TRUE(DezH264EncoderIsLayerIntra(&engine_, 0));
  EXPECT_EQ(2, DezH264EncoderGetLayerPictureCounter(&engine_, 1));
  // The TL0 index carries on from 1 to 2; the IDR picture does not start it over.
  EXPECT_EQ(2, DezH264EncoderGetLayerTl0PicIdx(&engine_, 0));
  EXPECT_EQ(5, sink_.units[0].bytes[0] & 31);
}

TEST_F(DezH264EncTest, ScalabilitySeiDescribesEveryLayer) {
  ASSERT_EQ(DEZ_H264_OK, Build(2, 3, 1, 1, 640, 360));
  uint8_t sei[1024];
  size_t length = 0;
  ASSERT_EQ(DEZ_H264_OK, DezH264EncoderBuildSei(&engine_, kDezH264SeiScalabilityInfo, sei,
                                                sizeof(sei), &length));
  EXPECT_EQ(6, sei[0] & 31);
  EXPECT_EQ(24, sei[1]);
  EXPECT_EQ(0x80, sei[length - 1]);
  EXPECT_EQ(DEZ_H264_ERR_BUFFER,
            DezH264EncoderBuildSei(&engine_, kDezH264SeiScalabilityInfo, sei, 4, &length));
  EXPECT_EQ(DEZ_H264_ERR_ARGUMENT, DezH264EncoderBuildSei(&engine_, 28, sei, sizeof(sei), &length));
  // Six layers: d 0..1 x t 0..2; the first is d 0, t 0 at 20 x 12 macroblocks.
  const std::vector<uint8_t> rbsp = DezH264Unescape(sei + 3, length - 3);
  DezH264BitReader r(rbsp.data(), rbsp.size());
  EXPECT_EQ(0u, r.Bits(3));
  EXPECT_EQ(5u, r.Ue());
  EXPECT_EQ(0u, r.Ue());                    // layer id
  EXPECT_EQ(0u, r.Bits(7));                 // priority, discardable
  EXPECT_EQ(0u, r.Bits(10));                // d, q, t
  EXPECT_EQ(0b0000011000001u, r.Bits(13));  // rate and size info, output
  EXPECT_EQ(0u, r.Bits(2));
  // The rate is in units of 1/256 picture per second: temporal layer 0 holds one picture in four,
  // 7.5 per second, coded as 1920.
  EXPECT_EQ(30u * 256 / 4, r.Bits(16));  // t 0 of 3 at 30 fps
  // Sizes are coded minus one. The base layer's 180 rows need 12 macroblock rows, since 180 / 16 =
  // 11.25 rounds up.
  EXPECT_EQ(19u, r.Ue());
  EXPECT_EQ(11u, r.Ue());
}

TEST_F(DezH264EncTest, RefusedConfigurationsAndErrors) {
  EXPECT_EQ(DEZ_H264_ERR_ARGUMENT, Build(1, 1, kDezH264EncMaxRegions + 1, 1));
  ASSERT_EQ(DEZ_H264_OK, Build(2, 1, 2, 2, 320, 240));
  DezH264EncSLyrCfg* slots[kDezH264MaxSpatialLayers] = {&layers_[0], &layers_[1]};
  cfg_.width = 641;
  EXPECT_EQ(DEZ_H264_ERR_RESOLUTION, DezH264EncoderSetEncCfgs(&engine_, &cfg_, slots));
  cfg_.width = 32;
  cfg_.height = 32;
  cfg_.slices_per_layer = 2;  // the 16 x 16 base layer has one macroblock
  EXPECT_EQ(DEZ_H264_ERR_RESOLUTION, DezH264EncoderSetEncCfgs(&engine_, &cfg_, slots));
  DezH264EncCfg now{};
  // Both refusals must leave the running configuration alone, hence the width from Build.
  ASSERT_TRUE(DezH264EncoderGetEncCfg(&engine_, &now));
  EXPECT_EQ(320, now.width);
  cfg_.width = 320;
  cfg_.height = 240;
  // The old configuration still codes; a picture of another size does not.
  ASSERT_EQ(DEZ_H264_OK, Encode(0));
  EXPECT_FALSE(sink_.units.empty());
  // The encoder still expects 320 x 240, so the 160 x 240 picture is refused.
  cfg_.width = 160;
  EXPECT_EQ(DEZ_H264_ERR_RESOLUTION, Encode(1));
  cfg_.width = 320;
  DezH264EncoderFailNextEncodeForTesting(&engine_, DEZ_H264_ERR_ENCODE);
  EXPECT_EQ(DEZ_H264_ERR_ENCODE, Encode(2));
  EXPECT_TRUE(sink_.units.empty());
  // The forced error is used up by one picture; the next one codes normally.
  ASSERT_EQ(DEZ_H264_OK, Encode(3));
  EXPECT_FALSE(sink_.units.empty());
}

}  // namespace
}  // namespace platform
