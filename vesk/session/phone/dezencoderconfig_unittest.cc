/*
 * Checks the thread and mode choices against small tables, and the whole configuration on freshly
 * initialised plug-ins whose fields show what was applied. The last test passes its own allocator
 * to make the building of records fail. The cases sit mostly at the edges of the ranges, so moving
 * a limit in the code shows up here.
 */
#include "vesk/session/phone/dezencoderconfig.h"

#include "dez/svc/dezh264svcencoderplugin.h"
#include "gtest/gtest.h"
#include "platform/dez/dezkit.h"
#include "vesk/base/socketadapters_testutil.h"

namespace phone {
namespace {

// The rate is fixed at 30, so the half-rate rule begins at 15 in these tests.
VideoEncoderConfig DezConfigTestDefault(int width, int height, int threads, int profile) {
  VideoEncoderConfig config;
  config.max_codec = VideoCodec(99, "H264-SVC", width, height, 30, 0);
  config.num_threads = threads;
  config.cpu_profile = profile;
  return config;
}

TEST(DezEncoderConfigTest, SvcLayersFollowThePictureSize) {
  vesk_base::testing_util::LogCapture log;
  // One line apart at the limit: 640x480 is 307200 pixels and gets two layers, 640x481 is 307840
  // and gets three.
  for (int height : {480, 481}) {
    dez::DezH264SvcEncoderPlugIn plugin;
    dez::DezH264SvcEncoderPlugInInit(&plugin, "H264-SVC", 1);
    ASSERT_TRUE(DezConfigureEncoder(DezConfigTestDefault(640, 480, -1, 50),
                                    VideoCodec(99, "H264-SVC", 640, height, 30, 0), &plugin, true,
                                    4));
    EXPECT_EQ(height == 480 ? 2 : 3, plugin.num_spatial_layers);
    EXPECT_EQ(plugin.num_spatial_layers, plugin.num_spatial_quality_layers);
    EXPECT_EQ(dez::DEZ_H264_CODING_SVC, plugin.coding_mode);
  }
  EXPECT_TRUE(log.Contains("Encoder mode: SVC Spatial"));
  // Logged by the second pass, the one with 481 lines.
  EXPECT_TRUE(log.Contains("Encoder number of spatial layers: 3"));
  // The SVC path sets no temporal layer number itself, unlike the AVC path checked below.
  EXPECT_TRUE(log.Contains("Encoder number of temporal layers: 2"));
  dez::DezH264SvcEncoderPlugIn avc;
  dez::DezH264SvcEncoderPlugInInit(&avc, "H264", 1);
  ASSERT_TRUE(DezConfigureEncoder(DezConfigTestDefault(640, 480, -1, 50),
                                  VideoCodec(97, "H264", 640, 480, 30, 0), &avc, false, 4));
  EXPECT_EQ(dez::DEZ_H264_CODING_AVC, avc.coding_mode);
  EXPECT_EQ(1, avc.num_spatial_layers);
  EXPECT_EQ(1, avc.encoder.layers[0].num_temporal_layers);
  // -1 would allow all four processors, but 480 lines cap the count at two.
  EXPECT_EQ(2, avc.num_threads);
}

TEST(DezEncoderConfigTest, ThreadsAndOperatingModes) {
  struct {
    // A setting of 3 is within range and kept; -1, 8 on four processors and 0 are not and fall
    // back to the processor count, which the height may then lower: 400 lines give 2 and 200 lines
    // give 1.
    int height, threads, processors, want;
  } const threads[] = {{400, -1, 4, 2}, {200, -1, 4, 1}, {720, -1, 4, 4},
                       {720, 3, 4, 3},  {720, 8, 4, 4},  {720, 0, 2, 2}};
  for (const auto& t : threads) {
    EXPECT_EQ(t.want,
              DezEncoderThreadCount(VideoCodec(99, "H264-SVC", 1280, t.height, 30, 0),
                                    DezConfigTestDefault(1280, 720, t.threads, 50), t.processors))
        << t.height << " " << t.threads;
  }
  // As large and as fast as the default, so the half-size rule stays out and the profile decides.
  // Four processors keep the two-processor exception out too.
  const VideoCodec full(99, "H264-SVC", 1280, 720, 30, 0);
  struct {
    // Both ends of each profile band, then values outside 1 to 100, which give mode 1.
    int profile, want;
  } const table[] = {{1, 0},  {30, 0},  {31, 1},  {60, 1}, {61, 2}, {90, 2},
                     {91, 3}, {100, 3}, {101, 1}, {0, 1},  {-1, 1}};
  for (const auto& t : table) {
    EXPECT_EQ(t.want,
              DezEncoderOperatingMode(full, DezConfigTestDefault(1280, 720, -1, t.profile), 4))
        << t.profile;
  }
  // Half the default size or rate: mode 2 whatever the profile.
  EXPECT_EQ(2, DezEncoderOperatingMode(VideoCodec(99, "H264-SVC", 640, 360, 30, 0),
                                       DezConfigTestDefault(1280, 720, -1, 10), 4));
  // The size is full here, so the rate alone brings mode 2; profile 10 would give 0.
  EXPECT_EQ(2, DezEncoderOperatingMode(VideoCodec(99, "H264-SVC", 1280, 720, 15, 0),
                                       DezConfigTestDefault(1280, 720, -1, 10), 4));
  // More than half of 1280x720 and above 480 lines, so profile 75 gives mode 2 unless there are
  // exactly two processors.
  const VideoCodec mid(99, "H264-SVC", 960, 540, 30, 0);
  EXPECT_EQ(1, DezEncoderOperatingMode(mid, DezConfigTestDefault(1280, 720, -1, 75), 2));
  EXPECT_EQ(2, DezEncoderOperatingMode(mid, DezConfigTestDefault(1280, 720, -1, 75), 4));
}

TEST(DezEncoderConfigTest, RecordsThatCannotBeBuiltFailTheConfiguration) {
  // Each value sets up the test allocator differently, and the configuration has to fail with all
  // nine.
  for (int every = 1; every <= 9; ++every) {
    platform::DezTestAllocator test;
    platform::DezTestAllocatorInit(&test, every);
    dez::DezH264SvcEncoderPlugIn plugin;
    dez::DezH264SvcEncoderPlugInInit(&plugin, "H264-SVC", 1);
    EXPECT_FALSE(DezConfigureEncoder(DezConfigTestDefault(640, 480, -1, 50),
                                     VideoCodec(99, "H264-SVC", 640, 480, 30, 0), &plugin, true, 4,
                                     &test.allocator))
        << every;
    // No block may stay alive: the records that were built are destroyed although another one
    // failed. The plug-in keeps its initial layer number because the steps that change it are
    // skipped.
    EXPECT_EQ(0, test.live_blocks.load()) << every;
    EXPECT_EQ(1, plugin.num_spatial_layers);  // untouched
  }
}

}  // namespace
}  // namespace phone
