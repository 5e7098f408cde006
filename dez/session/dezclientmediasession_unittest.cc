#include "dez/session/dezclientmediasession.h"

#include <cstring>

#include "gtest/gtest.h"

namespace dez {
namespace {

class DezSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, DezClientMediaSessionConstruct(&session_, "1", "", false, nullptr, nullptr,
                                                      platform::DezGetDefaultAllocator(), this));
  }
  void TearDown() override { DezClientMediaSessionDestruct(&session_); }
  void Connect() {
    DezConnection c;
    ASSERT_NE(nullptr, DezConnectionConstruct(&c, 1, DEZ_MEDIA_VIDEO, kDezProfileFeedback,
                                              platform::DezGetDefaultAllocator()));
    EXPECT_NE(nullptr, DezClientMediaSessionCreateMediaConnection(&session_, &c));
    DezConnectionDestruct(&c);
  }
  DezClientMediaSession session_;
};

TEST_F(DezSessionTest, LocalSourcesNeedAConnectionAndAreRegisteredOnce) {
  DezMediaSource source;
  ASSERT_NE(nullptr, DezMediaSourceConstruct(&source, DEZ_MEDIA_VIDEO, 2222,
                                             platform::DezGetDefaultAllocator()));
  int status = -1;
  EXPECT_EQ(nullptr,
            DezClientMediaSessionRegisterLocalSource(&session_, &source, nullptr, &status));
  EXPECT_EQ(1, status);
  Connect();
  DezClientSender* sender =
      DezClientMediaSessionRegisterLocalSource(&session_, &source, nullptr, &status);
  ASSERT_NE(nullptr, sender);
  EXPECT_EQ(0, status);
  EXPECT_EQ(kDezUnknownTime, sender->stats.round_trip_time);
  EXPECT_EQ(nullptr,
            DezClientMediaSessionRegisterLocalSource(&session_, &source, nullptr, &status));
  EXPECT_EQ(2, status);
  EXPECT_EQ(1, DezClientMediaSessionSendFrame(&session_, 7, nullptr));
  EXPECT_EQ(0, DezClientMediaSessionSendFrame(&session_, 2222, nullptr));
  DezLocalSourceInfo info;
  ASSERT_TRUE(DezClientMediaSessionGetLocalSourceInfo(&session_, 2222, &info));
  EXPECT_EQ(1u, info.frames);
  EXPECT_EQ(-1, info.payload_type);
  EXPECT_EQ(100000000, DezClientMediaSessionGetMaxSendBandwidth(&session_));
  EXPECT_EQ(-1, DezClientMediaSessionGetAvailableSendBitRate(&session_));
  DezClientReceiveStats stats;
  EXPECT_FALSE(DezClientMediaSessionGetRemoteSourceStats(&session_, 2222, &stats));
  EXPECT_EQ(2, DezMediaConnectionGetFeedbackMode(
                   DezClientMediaSessionGetMediaConnection(&session_, DEZ_MEDIA_VIDEO)));
  DezMediaSourceDestruct(&source);
}

TEST_F(DezSessionTest, RecordsRefuseWhatTheyCannotHold) {
  const platform::DezAllocator* a = platform::DezGetDefaultAllocator();
  DezMediaCodec codec;
  EXPECT_EQ(nullptr, DezMediaCodecConstruct(&codec, 128, "H264", a));
  EXPECT_EQ(nullptr, DezMediaCodecConstruct(&codec, 97, nullptr, a));
  // Names and codec lists have no fixed limit.
  const std::string long_name(kDezNameLength, 'x');
  ASSERT_NE(nullptr, DezMediaCodecConstruct(&codec, 97, long_name.c_str(), a));
  EXPECT_EQ(long_name, platform::DezStringGet(&codec.name));
  DezConnection c;
  EXPECT_EQ(nullptr, DezConnectionConstruct(&c, 1, 5, kDezProfileFeedback, a));
  ASSERT_NE(nullptr, DezConnectionConstruct(&c, 1, DEZ_MEDIA_VIDEO, kDezProfileFeedback, a));
  DezMediaCodecVector many;
  DezMediaCodecVectorConstruct(&many, a);
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(DezMediaCodecVectorPushBack(&many, &codec));
  EXPECT_TRUE(DezConnectionSetCodecs(&c, &many));
  EXPECT_EQ(9u, platform::DezVectorSize(&c.codecs));
  DezMediaCodecVectorDestruct(&many);
  DezMediaCodecDestruct(&codec);
  ASSERT_TRUE(DezConnectionAddVendorExtensions(&c, a));
  ASSERT_EQ(2u, platform::DezVectorSize(&c.extensions));
  EXPECT_EQ(6, platform::DezVectorAt(&c.extensions, 0)->id);
  EXPECT_EQ(7, platform::DezVectorAt(&c.extensions, 1)->id);
  DezConnectionDestruct(&c);
  DezVideoFrame frame;
  EXPECT_EQ(nullptr, DezVideoFrameConstructYuv420(&frame, nullptr, 1, 1, 0, 0, nullptr));
}

TEST(DezSessionAllocTest, AFailingAllocatorGivesNoSessionAndNoLeak) {
  platform::DezTestAllocator test;
  platform::DezTestAllocatorInit(&test, 1);
  DezClientMediaSession session;
  EXPECT_EQ(nullptr, DezClientMediaSessionConstruct(&session, "1", "", false, nullptr, nullptr,
                                                    &test.allocator, nullptr));
  EXPECT_EQ(0, test.live_blocks.load());
  platform::DezTestAllocatorInit(&test, 0);
  ASSERT_NE(nullptr, DezClientMediaSessionConstruct(&session, "1", "", false, nullptr, nullptr,
                                                    &test.allocator, nullptr));
  DezClientMediaSessionDestruct(&session);
  EXPECT_EQ(0, test.live_bytes.load());
  EXPECT_TRUE(DezClientInitialize());
  EXPECT_TRUE(DezClientInitialize());
}

}  // namespace
}  // namespace dez
