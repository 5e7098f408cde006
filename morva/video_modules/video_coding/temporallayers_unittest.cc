/*
 * Holds TemporalLayers to literal tables of configuration fields, encode flags and frame labels
 * for 2, 3 and 4 layers. Each case configures a fresh object, and the label tests call EncodeFlags
 * before PopulateCodecSpecific, as the shared pattern index demands. The base-layer picture index
 * starts at random, so it is compared only with earlier values of the same object.
 */
#include "morva/video_modules/video_coding/temporallayers.h"

#include <gtest/gtest.h>

#include <vector>

#include "vpk/vpk_codec.h"
#include "vpk/vpk_enc_config.h"

namespace morva {
namespace {

TEST(TemporalLayersTest, LayerConfigurations) {
  const struct {
    int layers;
    unsigned periodicity;
    std::vector<unsigned> decimators;
    // Cumulative: each entry includes the layers below, so the last is the full rate.
    std::vector<unsigned> rates;  // of 1000 kbit/s
    std::vector<unsigned> ids;
  } cases[] = {
      {2, 2, {2, 1}, {600, 1000}, {0, 1}},
      {3, 4, {4, 2, 1}, {400, 600, 1000}, {0, 2, 1, 2}},
      {4, 8, {8, 4, 2, 1}, {250, 400, 600, 1000}, {0, 3, 2, 3, 1, 3, 2, 3}},
  };
  for (const auto& c : cases) {
    TemporalLayers layers(c.layers);
    vpk_enc_config cfg;
    // Stops the test on failure, because the checks below read fields this call has to write.
    ASSERT_TRUE(layers.ConfigureBitrates(1000, &cfg));
    EXPECT_EQ(unsigned(c.layers), cfg.ts_number_layers);
    EXPECT_EQ(c.periodicity, cfg.ts_periodicity);
    for (size_t i = 0; i < c.decimators.size(); ++i) {
      EXPECT_EQ(c.decimators[i], cfg.ts_rate_decimator[i]) << c.layers;
      EXPECT_EQ(c.rates[i], cfg.ts_target_bitrate[i]) << c.layers;
    }
    for (size_t i = 0; i < c.ids.size(); ++i) {
      EXPECT_EQ(c.ids[i], cfg.ts_layer_id[i]) << c.layers;
    }
  }
  // Truncated shares of an odd rate.
  TemporalLayers four(4);
  vpk_enc_config cfg;
  ASSERT_TRUE(four.ConfigureBitrates(333, &cfg));
  // 333 / 4 is 83.25, and four and six tenths are 133.2 and 199.8; all are cut, not rounded.
  EXPECT_EQ(83u, cfg.ts_target_bitrate[0]);
  EXPECT_EQ(133u, cfg.ts_target_bitrate[1]);
  EXPECT_EQ(199u, cfg.ts_target_bitrate[2]);
  // One layer writes nothing; five are refused.
  vpk_enc_config untouched;
  TemporalLayers one(1);
  EXPECT_TRUE(one.ConfigureBitrates(1000, &untouched));
  // Relies on a new vpk_enc_config already holding 1 here, as the call writes nothing.
  EXPECT_EQ(1u, untouched.ts_number_layers);
  TemporalLayers five(5);
  EXPECT_FALSE(five.ConfigureBitrates(1000, &untouched));
}

TEST(TemporalLayersTest, PatternsFlagsAndIndexes) {
  const struct {
    int layers;
    // Written as numbers, not flag names, so a changed table entry shows up. Pattern code 0, for
    // instance, is 0xE20000.
    std::vector<int> flags;
    // Spans the whole flag pattern, so with four layers the eight ids appear twice.
    std::vector<int> indexes;
    std::vector<bool> sync;
  } cases[] = {
      {2,
       {0xE20000, 0xA60000, 0xE20000, 0xA40000, 0xE20000, 0xA40000, 0xE20000,
        0xF40000},
       {0, 1, 0, 1, 0, 1, 0, 1},
       {false, true, false, false, false, false, false, false}},
      {3,
       {0xC20000, 0xD60000, 0x860000, 0xD40000, 0xC20000, 0xD40000, 0x840000,
        0xD40000},
       {0, 2, 1, 2, 0, 2, 1, 2},
       {false, true, true, false, false, false, false, false}},
      {4,
       {0xE20000, 0xD40000, 0x660000, 0xD40000, 0xA60000, 0xD40000, 0x440000,
        0xD40000, 0xE20000, 0xD40000, 0x440000, 0xD40000, 0xA40000, 0xD40000,
        0x440000, 0xD40000},
       {0, 3, 2, 3, 1, 3, 2, 3, 0, 3, 2, 3, 1, 3, 2, 3},
       {false, true, true, true, true, true, false, true, false, true, false,
        true, false, true, false, true}},
  };
  for (const auto& c : cases) {
    TemporalLayers layers(c.layers);
    vpk_enc_config cfg;
    ASSERT_TRUE(layers.ConfigureBitrates(500, &cfg));
    // No index seen yet; a real one is 0 to 255.
    int firstTl0 = -1;
    // Twice round the pattern: it repeats.
    for (size_t round = 0; round < 2; ++round) {
      for (size_t i = 0; i < c.flags.size(); ++i) {
        EXPECT_EQ(c.flags[i], layers.EncodeFlags()) << c.layers << " " << i;
        CodecSpecificInfoVP8 vp8;
        // Timestamps never repeat: the second round starts at 300000, while the first ends at
        // 45000 at the latest.
        const uint32_t ts = 3000u * static_cast<uint32_t>(round * 100 + i);
        layers.PopulateCodecSpecific(false, &vp8, ts);
        EXPECT_EQ(c.indexes[i], vp8.temporalIdx) << c.layers << " " << i;
        EXPECT_EQ(c.sync[i], vp8.layerSync) << c.layers << " " << i;
        if (firstTl0 < 0) firstTl0 = vp8.tl0PicIdx;
      }
    }
    // The base-layer index moved on with every base-layer frame.
    int baseFrames = 0;
    for (int index : c.indexes) baseFrames += index == 0 ? 1 : 0;
    CodecSpecificInfoVP8 key;
    layers.EncodeFlags();
    layers.PopulateCodecSpecific(true, &key, 999999);
    EXPECT_EQ(0, key.temporalIdx);
    // The first frame has timestamp 0, equal to the initial timestamp_, so it does not move the
    // index. The other base-layer frames and the key frame do: with three layers 2 * 2 - 1 + 1 = 4
    // steps. The mask covers a random start close to 255.
    EXPECT_EQ((firstTl0 + 2 * baseFrames) & 0xFF, key.tl0PicIdx) << c.layers;
  }
}

TEST(TemporalLayersTest, BaseIndexMovesOnlyOnNewTimestamps) {
  TemporalLayers layers(3);
  vpk_enc_config cfg;
  ASSERT_TRUE(layers.ConfigureBitrates(500, &cfg));
  // One step puts the pattern at position 0, a base-layer frame, the only kind that can move the
  // index.
  layers.EncodeFlags();
  CodecSpecificInfoVP8 a;
  CodecSpecificInfoVP8 b;
  // Two simulcast streams of one base-layer frame share its index.
  layers.PopulateCodecSpecific(false, &a, 3000);
  // The first call has stored timestamp 3000, so this one finds it unchanged and adds nothing.
  layers.PopulateCodecSpecific(false, &b, 3000);
  EXPECT_EQ(a.tl0PicIdx, b.tl0PicIdx);
}

}  // namespace
}  // namespace morva
