#include "dez/svc/dezh264svcencoderplugin.h"

#include "gtest/gtest.h"

namespace dez {
namespace {

TEST(DezH264SvcTest, TablesConstructNothingAndSettingsAreBounded) {
  EXPECT_TRUE(DezH264SvcInitialize());
  for (const platform::DezEncoderPlugInOps* ops :
       {DezH264SvcEncoderPlugInGetOps(), DezH264SvcDraft02EncoderPlugInGetOps()}) {
    ASSERT_NE(nullptr, ops->construct);
    EXPECT_EQ(nullptr, ops->construct(nullptr, nullptr, nullptr, nullptr, nullptr));
  }
  for (const platform::DezDecoderPlugInFactory* f :
       {DezH264SvcDecoderPlugInGetFactory(), DezH264SvcDraft02DecoderPlugInGetFactory()}) {
    EXPECT_EQ(nullptr, f->construct(nullptr, nullptr, nullptr, nullptr, nullptr));
  }
  DezH264SvcEncoderPlugIn plugin;
  DezH264SvcEncoderPlugInInit(&plugin, "H264-SVC", 5);
  EXPECT_STREQ("H264-SVC", plugin.codec_name);
  for (int threads : {0, 33}) EXPECT_FALSE(DezH264SvcEncoderPlugInSetNumThreads(&plugin, threads));
  EXPECT_TRUE(DezH264SvcEncoderPlugInSetNumThreads(&plugin, 32));
  EXPECT_EQ(32, plugin.num_threads);
  for (int mode : {-1, 5}) EXPECT_FALSE(DezH264SvcEncoderPlugInSetOperatingMode(&plugin, mode));
  EXPECT_TRUE(DezH264SvcEncoderPlugInSetOperatingMode(&plugin, 4));
  EXPECT_EQ(4, plugin.operating_mode);
}

TEST(DezH264SvcTest, SetParamsCountsLayersUpToThree) {
  DezH264SvcEncoderPlugIn plugin;
  DezH264SvcEncoderPlugInInit(&plugin, "H264", 5);
  platform::DezH264EncCfg cfg;
  platform::DezH264EncSLyrCfg layers[4];
  ASSERT_TRUE(platform::DezH264EncCfgConstructDefault(&cfg, platform::DezGetDefaultAllocator()));
  for (auto& l : layers) {
    ASSERT_TRUE(
        platform::DezH264EncSLyrCfgConstructDefault(&l, platform::DezGetDefaultAllocator()));
  }
  layers[1].num_quality_layers = 2;
  platform::DezH264EncSLyrCfg* two[platform::kDezH264MaxSpatialLayers] = {&layers[0], &layers[1]};
  ASSERT_TRUE(DezH264SvcEncoderPlugInSetParams(&plugin, &cfg, two));
  EXPECT_EQ(2, plugin.num_spatial_layers);
  EXPECT_EQ(3, plugin.num_spatial_quality_layers);
  platform::DezH264EncSLyrCfg* four[platform::kDezH264MaxSpatialLayers] = {&layers[0], &layers[1],
                                                                           &layers[2], &layers[3]};
  EXPECT_FALSE(DezH264SvcEncoderPlugInSetParams(&plugin, &cfg, four));
  platform::DezH264EncSLyrCfg* none[platform::kDezH264MaxSpatialLayers] = {};
  EXPECT_FALSE(DezH264SvcEncoderPlugInSetParams(&plugin, &cfg, none));
  EXPECT_EQ(2, plugin.num_spatial_layers);
  platform::DezH264EncCfgDestruct(&cfg);
  for (auto& l : layers) platform::DezH264EncSLyrCfgDestruct(&l);
}

}  // namespace
}  // namespace dez
