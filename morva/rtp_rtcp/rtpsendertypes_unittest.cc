/*
 * Checks that growing the fragment arrays keeps their contents and never shrinks them, and that
 * copying takes over the exact size.
 */
#include "morva/rtp_rtcp/rtpsendertypes.h"

#include <gtest/gtest.h>

namespace morva {
namespace {

TEST(RTPFragmentationHeaderTest, GrowsKeepingFragmentsAndCopies) {
  RTPFragmentationHeader header;
  header.VerifyAndAllocateFragmentationHeader(2);
  ASSERT_EQ(2u, header.Size());
  header.offset[1] = 100;
  header.length[1] = 50;
  header.timeDiff[1] = 7;
  header.payloadType[1] = 96;
  header.VerifyAndAllocateFragmentationHeader(4);
  ASSERT_EQ(4u, header.Size());
  EXPECT_EQ(100u, header.offset[1]);
  EXPECT_EQ(96, header.payloadType[1]);
  for (size_t i : {2u, 3u}) {
    // All four values are unsigned and small here, so a zero sum means that each new entry is
    // zero.
    EXPECT_EQ(0u, header.offset[i] + header.length[i] + header.timeDiff[i] +
                      header.payloadType[i]);
  }
  header.VerifyAndAllocateFragmentationHeader(1);  // never shrinks
  EXPECT_EQ(4u, header.Size());

  RTPFragmentationHeader copy;
  // Starts larger than the source, so CopyFrom has to cut the arrays from 9 to 4 entries as well
  // as fill them.
  copy.VerifyAndAllocateFragmentationHeader(9);
  copy.CopyFrom(header);
  EXPECT_EQ(4u, copy.Size());
  EXPECT_EQ(50u, copy.length[1]);
  EXPECT_EQ(4u, copy.payloadType.size());
}

}  // namespace
}  // namespace morva
