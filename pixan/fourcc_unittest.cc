/*
 * Pins the numeric values of ten format codes, so that a change to the byte order in MakeFourCC or
 * to a code's characters shows up as a failed comparison.
 */
#include "pixan/fourcc.h"

#include <gtest/gtest.h>

namespace pixan {
namespace {

TEST(FourCCTest, FirstCharacterInTheLowestByte) {
  const struct {
    uint32_t code, value;
  } kCases[] = {{FOURCC_I420, 0x30323449}, {FOURCC_YV12, 0x32315659}, {FOURCC_NV21, 0x3132564E},
                {FOURCC_RAW, 0x20776172},  // trailing blank
                {FOURCC_24BG, 0x47423432}, {FOURCC_ARGB, 0x42475241}, {FOURCC_V210, 0x30313256},
                {FOURCC_RGBO, 0x4F424752}, {FOURCC_RGGB, 0x42474752}, {FOURCC_MJPG, 0x47504A4D}};
  for (const auto& c : kCases) EXPECT_EQ(c.value, c.code) << std::hex << c.value;
}

}  // namespace
}  // namespace pixan
