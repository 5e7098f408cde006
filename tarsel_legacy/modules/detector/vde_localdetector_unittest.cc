/*
 * Checks that a byte image passed as a plain image reaches the form a detector replaced, and that
 * unhandled images end in an error naming the image and detector class.
 */
#include "tarsel_legacy/modules/detector/vde_localdetector.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_testsupport.h"

namespace {

// Replaces neither process form.
class LocalDetectorBareDetector : public vde_LocalDetector {};

}  // namespace

TEST(VdeLocalDetectorTest, ProcessRingTakesByteImagesAndRefusesOthers) {
  VdeFixedLocalDetector detectorL(0.5f, ets_Float3DVec(1, 2, 0));
  const egp_SpatialGraph inL = vdeTestGraph({{4, 10, 20, 0}});
  egp_SpatialGraph outL;
  eim_ByteImage byteL;
  byteL.size(4, 4);
  // Through the any-image form a byte image reaches the replaced form.
  EXPECT_EQ(detectorL.process(static_cast<const eim_Image&>(byteL), inL, outL), 0.5f);
  // Node x of 10 plus the detector's shift of 1.
  EXPECT_EQ(outL.position(0).xE, 11.0f);
  EXPECT_EQ(detectorL.pose().xE, 0.0f);

  eim_FloatImage floatL;
  floatL.size(4, 4);
  const std::string textL =
      tarselThrownText<ert_Error>([&] { detectorL.process(floatL, inL, outL); });
  EXPECT_NE(textL.find("float vde_LocalDetector::process( const eim_Image& imageA"),
            std::string::npos);
  // The test detector is reported under the base name, as its class id is the inherited one.
  EXPECT_NE(textL.find("eim_FloatImage is not handled in vde_LocalDetector"), std::string::npos)
      << textL;
  // Neither form replaced: the ring ends in the error, not in a loop.
  LocalDetectorBareDetector bareL;
  // The call enters at the byte form, which forwards to the any-image form; that one sees the mark
  // and throws.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              bareL.process(byteL, inL, outL);
            }).find("eim_ByteImage is not handled"),
            std::string::npos);
}
