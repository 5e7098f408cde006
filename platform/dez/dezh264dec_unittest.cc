#include "platform/dez/dezh264dec.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dez/dezh264enc.h"
#include "platform/dez/dezh264rtp.h"
#include "platform/dez/dezh264syntax.h"

namespace platform {
namespace {

// One coded picture: its units in sending order (the parameter sets, each
// base slice after its prefix, then the enhancement slices).
struct DezDecTestPicture {
  uint32_t timestamp;
  int t;
  bool intra;
  std::vector<std::vector<uint8_t>> units;
  std::vector<int> layers;  // spatial layer of each unit
};

struct DezDecTestSink {
  DezH264EncoderEngine* engine;
  std::mutex lock;
  std::vector<std::pair<int, std::vector<uint8_t>>> units;  // layer, bytes
};

bool DezDecTestBuffer(void*, int, DezDataBuffer* buffer, size_t* limit) {
  *limit = 1200;
  return DezDataBufferConstructEmpty(buffer, kDezH264OutputBufferSize, DezGetDefaultAllocator()) !=
         nullptr;
}
void DezDecTestNal(void* user, int thread, DezDataBuffer* nal) {
  auto* sink = static_cast<DezDecTestSink*>(user);
  std::lock_guard<std::mutex> hold(sink->lock);
  sink->units.emplace_back(DezH264EncoderGetNalLayer(sink->engine, thread),
                           std::vector<uint8_t>(nal->data, nal->data + nal->length));
  DezDataBufferRelease(nal);
}

void DezDecTestPaint(DezImage420* image, int n) {
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const int v = 60 + ((x + 3 * n) % 160) / 2 + (y % 120) / 2;
      image->y[y * image->pitch_y + x] = static_cast<uint8_t>(v);
    }
  }
  for (int y = 0; y < image->height / 2; ++y) {
    for (int x = 0; x < image->width / 2; ++x) {
      image->u[y * image->pitch_u + x] = static_cast<uint8_t>(110 + x % 40);
      image->v[y * image->pitch_v + x] = static_cast<uint8_t>(140 - y % 30);
    }
  }
}

// PSNR of |decoded|'s luma against |source|, whose 2^shift x 2^shift
// blocks are averaged (shift 0: the source at the decoded size).
double DezDecTestPsnr(const DezImage420* source, const DezImage420* decoded, int shift) {
  const int n = 1 << shift;
  double sse = 0;
  for (int y = 0; y < decoded->height; ++y) {
    for (int x = 0; x < decoded->width; ++x) {
      double sum = 0;
      for (int dy = 0; dy < n; ++dy) {
        for (int dx = 0; dx < n; ++dx) sum += source->y[(n * y + dy) * source->pitch_y + n * x + dx];
      }
      const double d = sum / (n * n) - decoded->y[y * decoded->pitch_y + x];
      sse += d * d;
    }
  }
  const double mse = sse / (decoded->width * decoded->height);
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

class DezH264DecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DezH264EncCfgConstructDefault(&cfg_, DezGetDefaultAllocator()));
    for (auto& l : layers_) {
      ASSERT_TRUE(DezH264EncSLyrCfgConstructDefault(&l, DezGetDefaultAllocator()));
      l.num_temporal_layers = 3;
    }
  }
  void TearDown() override {
    if (encoder_.state != nullptr) DezH264EncoderDestruct(&encoder_);
    if (decoder_.state != nullptr) DezH264DecoderDestruct(&decoder_);
    for (auto& l : layers_) DezH264EncSLyrCfgDestruct(&l);
    DezH264EncCfgDestruct(&cfg_);
  }
  void Build(int width, int height, uint16_t sar_w = 1, uint16_t sar_h = 1) {
    DezH264EncSLyrCfg* slots[kDezH264MaxSpatialLayers] = {&layers_[0], &layers_[1]};
    cfg_.width = width;
    cfg_.height = height;
    cfg_.slices_per_layer = 4;
    cfg_.num_threads = 2;
    cfg_.bit_rate = 1000;
    cfg_.sar_width = sar_w;
    cfg_.sar_height = sar_h;
    ASSERT_EQ(DEZ_H264_OK,
              DezH264EncoderConstruct(&encoder_, &cfg_, slots, DezGetDefaultAllocator()));
    DezH264DecCfg dec;
    DezH264DecCfgConstruct(&dec);
    ASSERT_TRUE(DezH264DecCfgSetMaxSLyrs(&dec, 2));
    ASSERT_EQ(DEZ_H264_OK, DezH264DecoderConstruct(&decoder_, &dec, DezGetDefaultAllocator()));
  }
  DezDecTestPicture Encode(int n, DezImage420* source, bool intra = false) {
    DezDecTestPaint(source, n);
    int types[kDezH264EncMaxLayers] = {};
    if (intra) types[0] = kDezH264FrameTypeIntra;
    DezDecTestSink sink{&encoder_, {}, {}};
    EXPECT_EQ(DEZ_H264_OK,
              DezH264EncoderEncodeFromYuv420Image(&encoder_, types, source, DezDecTestBuffer,
                                                  DezDecTestNal, &sink, 30, 0));
    DezDecTestPicture p{static_cast<uint32_t>(n * 3000),
                        DezH264EncoderGetLayerTemporalId(&encoder_, 0),
                        DezH264EncoderIsLayerIntra(&encoder_, 0),
                        {},
                        {}};
    if (p.intra) {
      for (int layer = 0; layer < 2; ++layer) {
        const DezDataBuffer *sps, *pps;
        int count = 0;
        if (!DezH264EncoderGetParameterSets(&encoder_, layer, &sps, &pps, &count)) continue;
        p.units.emplace_back(sps->data, sps->data + sps->length);
        p.layers.push_back(layer);
        for (int k = 0; k < count; ++k) {
          p.units.emplace_back(pps[k].data, pps[k].data + pps[k].length);
          p.layers.push_back(layer);
        }
      }
    }
    std::stable_sort(sink.units.begin(), sink.units.end(), [](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      return DezH264SliceFirstMb(a.second.data(), a.second.size()) <
             DezH264SliceFirstMb(b.second.data(), b.second.size());
    });
    for (const auto& [layer, bytes] : sink.units) {
      if (layer == 0) {
        DezDataBuffer prefix;
        EXPECT_EQ(DEZ_H264_OK, DezH264EncoderBuildPrefixNalUnit(&encoder_, 0, &prefix,
                                                                DezGetDefaultAllocator()));
        p.units.emplace_back(prefix.data, prefix.data + prefix.length);
        p.layers.push_back(0);
        DezDataBufferRelease(&prefix);
      }
      p.units.push_back(bytes);
      p.layers.push_back(layer);
    }
    return p;
  }
  // Feeds a picture; the completed-layer count after each unit, and in
  // |pending| whether an upper layer is still decoding. A unit numbered in
  // |lost| is not fed.
  std::vector<int> Feed(const DezDecTestPicture& p, std::vector<int>* errors = nullptr,
                        const std::vector<size_t>& lost = {}, std::vector<bool>* pending = nullptr) {
    std::vector<int> counts;
    for (const std::vector<uint8_t>& u : p.units) {
      if (pending != nullptr) pending->push_back(false);
      if (std::find(lost.begin(), lost.end(), counts.size()) != lost.end()) {
        counts.push_back(counts.empty() ? 0 : counts.back());
        if (pending != nullptr) pending->back() = DezH264DecoderSLyrsPending(&decoder_);
        continue;
      }
      int layers = -1;
      const int error = DezH264DecoderDecode(&decoder_, u.data(), u.size(), p.timestamp, &layers);
      if (errors != nullptr)
        errors->push_back(error);
      else
        EXPECT_EQ(DEZ_H264_OK, error) << (u[0] & 31);
      counts.push_back(layers);
      if (pending != nullptr) pending->back() = DezH264DecoderSLyrsPending(&decoder_);
    }
    return counts;
  }

  DezH264EncCfg cfg_;
  DezH264EncSLyrCfg layers_[2];
  DezH264EncoderEngine encoder_{};
  DezH264DecoderEngine decoder_{};
};

// The index of the first and of the last unit of |type| in |p|.
std::pair<size_t, size_t> DezDecTestSpan(const DezDecTestPicture& p, int type) {
  size_t first = p.units.size(), last = 0;
  for (size_t i = 0; i < p.units.size(); ++i) {
    const int t = p.units[i][0] & 31;
    if (t == type || (type == 1 && t == 5)) {
      first = std::min(first, i);
      last = i;
    }
  }
  return {first, last};
}

TEST_F(DezH264DecTest, EachSpatialLayerDecodesAsAStreamOfItsOwn) {
  Build(640, 480);
  DezImage420* source = DezImage420Construct(640, 480);
  double worst_base = 99, worst_top = 99;
  for (int n = 0; n < 24; ++n) {
    const DezDecTestPicture p = Encode(n, source);
    // The encoder codes the upper layer without inter-layer prediction:
    // what lets its own instance decode it.
    for (const std::vector<uint8_t>& u : p.units) {
      DezH264SvcNalHeader h;
      ASSERT_TRUE(DezH264SvcNalHeaderFromNalUnit(u.data(), u.size(), &h));
      if (h.type == DEZ_H264_NAL_SLICE_EXT) EXPECT_TRUE(h.no_inter_layer_pred) << n;
    }
    std::vector<bool> pending;
    const std::vector<int> counts = Feed(p, nullptr, {}, &pending);
    // The base completes with its last slice, the top layer (as the
    // layering rules count) with its first; its picture comes out with its
    // last slice.
    const auto [first_base, last_base] = DezDecTestSpan(p, 1);
    const auto [first_top, last_top] = DezDecTestSpan(p, DEZ_H264_NAL_SLICE_EXT);
    ASSERT_GT(first_top, last_base) << n;
    ASSERT_GT(last_top, first_top) << n;  // several slices
    EXPECT_EQ(0, counts[last_base - 1]) << n;
    EXPECT_EQ(1, counts[last_base]) << n;
    EXPECT_EQ(2, counts[first_top]) << n;
    EXPECT_FALSE(pending[last_base]) << n;
    EXPECT_TRUE(pending[last_top - 1]) << n;
    EXPECT_FALSE(pending[last_top]) << n;
    DezImage420* base = nullptr;
    DezH264DecodedImageInfo info{};
    ASSERT_EQ(DEZ_H264_OK, DezH264DecoderGetYuv420Image(&decoder_, 0, &base, &info));
    EXPECT_EQ(320, base->width);
    EXPECT_EQ(240, base->height);
    EXPECT_FALSE(info.interpolated);
    EXPECT_TRUE(info.display);
    EXPECT_EQ(p.timestamp, info.timestamp);
    EXPECT_GE(info.quantiser, 0);
    worst_base = std::min(worst_base, DezDecTestPsnr(source, base, 1));
    DezImage420* top = nullptr;
    ASSERT_EQ(DEZ_H264_OK, DezH264DecoderGetYuv420Image(&decoder_, 1, &top, &info));
    EXPECT_EQ(640, top->width);
    EXPECT_EQ(480, top->height);
    EXPECT_FALSE(info.interpolated) << n;
    EXPECT_FALSE(info.concealed) << n;
    EXPECT_EQ(p.timestamp, info.timestamp);
    worst_top = std::min(worst_top, DezDecTestPsnr(source, top, 0));
    DezImage420Destruct(top);
    DezImage420Destruct(base);
  }
  EXPECT_GE(worst_base, 30.0);
  EXPECT_GE(worst_top, 30.0);
  EXPECT_FALSE(DezH264DecoderTakeIntraRequest(&decoder_));
  DezImage420* none = nullptr;
  EXPECT_EQ(DEZ_H264_ERR_ARGUMENT, DezH264DecoderGetYuv420Image(&decoder_, 2, &none, nullptr));
  uint16_t w = 0, h = 0;
  EXPECT_FALSE(DezH264DecoderGetPixelAspectRatio(&decoder_, &w, &h));
  DezImage420Destruct(source);
}

// A picture whose upper layer is not whole shows its base scaled up, as do
// those that refer to it, until an intra picture; the sender is asked for
// one at once, not for every broken picture.
TEST_F(DezH264DecTest, AnUpperLayerNotWholeShowsTheBaseScaledUp) {
  Build(640, 480);
  DezImage420* source = DezImage420Construct(640, 480);
  struct Shown {
    bool pending;  // after the picture's last unit
    bool interpolated;
    bool asked;
  };
  std::vector<Shown> shown;
  std::vector<int> temporal;
  for (int n = 0; n < 12; ++n) {
    const DezDecTestPicture p = Encode(n, source, n == 9);
    temporal.push_back(p.t);
    std::vector<size_t> lost;
    // Picture 4, a temporal base picture, loses one of its upper slices.
    if (n == 4) lost.push_back(DezDecTestSpan(p, DEZ_H264_NAL_SLICE_EXT).first + 1);
    std::vector<bool> pending;
    Feed(p, nullptr, lost, &pending);
    DezImage420* top = nullptr;
    DezH264DecodedImageInfo info{};
    ASSERT_EQ(DEZ_H264_OK, DezH264DecoderGetYuv420Image(&decoder_, 1, &top, &info));
    EXPECT_EQ(640, top->width);
    if (info.interpolated) {
      // The base scaled up.
      DezImage420* base = nullptr;
      ASSERT_EQ(DEZ_H264_OK, DezH264DecoderGetYuv420Image(&decoder_, 0, &base, nullptr));
      EXPECT_EQ(base->y[0], top->y[0]);
      DezImage420Destruct(base);
    }
    shown.push_back({pending.back(), info.interpolated, DezH264DecoderTakeIntraRequest(&decoder_)});
    DezImage420Destruct(top);
  }
  ASSERT_EQ(0, temporal[4]);
  for (int n = 0; n < 12; ++n) {
    // Every picture from 4 on refers to it, up to the intra picture 9.
    const bool broken = n >= 4 && n < 9;
    EXPECT_EQ(broken, shown[n].interpolated) << n;
    // Picture 4 itself cannot tell: its layer is not over until the next
    // (it waits for the slice lost), whose picture comes out concealed.
    EXPECT_EQ(n == 4, shown[n].pending) << n;
    EXPECT_EQ(n == 5, shown[n].asked) << n;
  }
  DezImage420Destruct(source);
}

// Layers above those to decode are checked, not decoded: shown scaled up.
TEST_F(DezH264DecTest, LayersAboveThoseToDecodeAreNotDecoded) {
  Build(640, 480);
  DezImage420* source = DezImage420Construct(640, 480);
  ASSERT_EQ(DEZ_H264_OK, DezH264DecoderSetNumSLyrsToDecode(&decoder_, 1, 1));
  for (int n = 0; n < 3; ++n) {
    std::vector<bool> pending;
    Feed(Encode(n, source), nullptr, {}, &pending);
    EXPECT_FALSE(pending.back());
    DezImage420* top = nullptr;
    DezH264DecodedImageInfo info{};
    ASSERT_EQ(DEZ_H264_OK, DezH264DecoderGetYuv420Image(&decoder_, 1, &top, &info));
    EXPECT_TRUE(info.interpolated);
    DezImage420Destruct(top);
  }
  DezImage420Destruct(source);
}

TEST_F(DezH264DecTest, ScalableRulesFromTheNalHeaders) {
  Build(320, 240);
  DezImage420* source = DezImage420Construct(320, 240);
  std::vector<DezDecTestPicture> pictures;
  for (int n = 0; n < 9; ++n) pictures.push_back(Encode(n, source));
  ASSERT_EQ(0, pictures[4].t);
  ASSERT_EQ(2, pictures[5].t);
  for (int n = 0; n < 4; ++n) Feed(pictures[n]);
  // A repeated slice of a decoded picture, and an enhancement slice of a
  // picture whose base layer has not come.
  const DezDecTestPicture& last = pictures[3];
  const size_t slice = 1;  // after the first prefix
  int layers = 0;
  EXPECT_EQ(DEZ_H264_DEC_ERR_REPEATED,
            DezH264DecoderDecode(&decoder_, last.units[slice].data(), last.units[slice].size(),
                                 last.timestamp, &layers));
  EXPECT_EQ(2, layers);
  const std::vector<uint8_t>& top = pictures[4].units.back();
  EXPECT_EQ(DEZ_H264_DEC_ERR_DEPENDENCY, DezH264DecoderDecode(&decoder_, top.data(), top.size(),
                                                              pictures[4].timestamp, &layers));
  EXPECT_EQ(0, layers);
  // Picture 4 (the temporal base) is lost: picture 5 (t 2) depends on it.
  std::vector<int> errors;
  Feed(pictures[5], &errors);
  EXPECT_EQ(DEZ_H264_OK, errors[0]);  // its prefix
  EXPECT_EQ(DEZ_H264_DEC_ERR_DEPENDENCY, errors[1]);
  // Malformed units.
  const uint8_t empty[1] = {0};
  const uint8_t stap[3] = {0x78, 0, 0};
  EXPECT_EQ(DEZ_H264_ERR_ARGUMENT, DezH264DecoderDecode(&decoder_, empty, 0, 0, &layers));
  EXPECT_EQ(DEZ_H264_ERR_ARGUMENT, DezH264DecoderDecode(&decoder_, stap, 3, 0, &layers));
  EXPECT_EQ(DEZ_H264_ERR_ARGUMENT, DezH264DecoderSetNumSLyrsToDecode(&decoder_, 3, 1));
  EXPECT_EQ(DEZ_H264_OK, DezH264DecoderSetNumSLyrsToDecode(&decoder_, 1, 1));
  DezImage420Destruct(source);
}

TEST_F(DezH264DecTest, AspectRatioAndCropping) {
  Build(640, 360, 4, 3);
  DezImage420* source = DezImage420Construct(640, 360);
  Feed(Encode(0, source));
  uint16_t w = 0, h = 0;
  ASSERT_TRUE(DezH264DecoderGetPixelAspectRatio(&decoder_, &w, &h));
  EXPECT_EQ(4, w);
  EXPECT_EQ(3, h);
  uint32_t crop[4];
  ASSERT_TRUE(DezH264DecoderGetSLyrCropOffsets(&decoder_, 0, crop));
  EXPECT_EQ(12u, crop[3]);  // 320 x 180 in 20 x 12 macroblocks
  int width = 0, height = 0;
  ASSERT_TRUE(DezH264DecoderGetSLyrResolution(&decoder_, 1, &width, &height));
  EXPECT_EQ(640, width);
  EXPECT_EQ(368, height);
  DezImage420* image = nullptr;
  ASSERT_EQ(DEZ_H264_OK, DezH264DecoderGetYuv420Image(&decoder_, 1, &image, nullptr));
  EXPECT_EQ(360, image->height);
  DezImage420Destruct(image);
  DezImage420Destruct(source);
}

}  // namespace
}  // namespace platform
