/*
 * Exercises the behaviour a detector inherits from vde_Detector, through a double that replaces
 * one scan form or none. The first test enters the scan by different overloads and reads from the
 * appended records which override was reached and with what region. The second pins down what the
 * setters and createGraph answer when a detector leaves them alone.
 */
#include "tarsel_legacy/modules/detector/vde_detector.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_startup.h"

namespace {

// Supplies only what every detector must; |formA| 1 replaces the byte-image
// scan, 2 the any-image scan, 0 neither.
class DetectorTestDetector : public vde_Detector {
 public:
  explicit DetectorTestDetector(int formA) : formE(formA) {}
  int32 patchWidth() const override { return 24; }
  int32 patchHeight() const override { return 20; }
  using vde_Detector::templateGraph;
  const egp_SpatialGraph& templateGraph() const override { return graphE; }
  using vde_Detector::process;
  int32 process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                vde_DetInfoArr& infoArrA) const override {
    // The qualified call runs the base form without virtual dispatch, so for the other values of
    // formE the double acts as if this override did not exist.
    if (formE != 1) return vde_Detector::process(imageA, regionA, infoArrA);
    // The region's right edge goes into x and the form's number into the graph index, so a test
    // can tell from the record who was called and with which region.
    infoArrA.append(vde_DetInfo(ets_Float3DVec(regionA.vecMaxE.xE, 0, 1), 0.5f, 0, 0, 0, 1, 1));
    return 1;
  }
  int32 process(const eim_Image& imageA, const ets_IntRect& regionA,
                vde_DetInfoArr& infoArrA) const override {
    if (formE != 2) return vde_Detector::process(imageA, regionA, infoArrA);
    infoArrA.append(vde_DetInfo(ets_Float3DVec(0, 0, 1), 0.25f, 0, 0, 0, 2, 1));
    return 1;
  }

  int formE;
  egp_SpatialGraph graphE;
};

}  // namespace

TEST(VdeDetectorTest, TheScanFormsReachTheReplacedOne) {
  vde_init();
  eim_ByteImage byteL;
  byteL.size(4, 4);
  eim_FloatImage floatL;
  for (int formL : {1, 2}) {
    const DetectorTestDetector detL(formL);
    vde_DetInfoArr arrL;
    EXPECT_EQ(detL.process(byteL, arrL), 1);
    // The cast picks the any-image overload although the object is a byte image; with form 1 the
    // base has to find its way back to the byte-image override.
    EXPECT_EQ(detL.process(static_cast<const eim_Image&>(byteL), ets_IntRect(0, 0, 3, 3), arrL), 1);
    ASSERT_EQ(arrL.size(), 2);
    EXPECT_EQ(arrL[0].gdxE, formL);
    // Record 1 comes from the call with region (0, 0, 3, 3), hence x = 3. The any-image override
    // writes x = 0 whatever the region.
    if (formL == 1) {
      EXPECT_EQ(arrL[1].ulsE.xE, 3.0f);
    }
  }
  // Other images reach only a replaced any-image form.
  vde_DetInfoArr arrL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              DetectorTestDetector(1).process(floatL, ets_IntRect(), arrL);
            }),
            "ert_Error int32 process( const eim_Image& imageA, const ets_IntRect& regionA, "
            "vde_DetInfoArr& infoArrA ) const:\neim_FloatImage is not handled in vde_Detector");
  // Neither form replaced: the ring ends with an error, not the stack.
  const DetectorTestDetector noneL(0);
  // Both texts are made before the loop body runs, and both entry points must end in the same
  // message.
  for (const std::string& textL : {
           tarselThrownText<ert_Error>([&] { noneL.process(byteL, arrL); }),
           tarselThrownText<ert_Error>([&] {
             noneL.process(static_cast<const eim_Image&>(byteL), ets_IntRect(), arrL);
           }),
       }) {
    EXPECT_NE(textL.find("eim_ByteImage is not handled in vde_Detector"), std::string::npos)
        << textL;
  }
}

TEST(VdeDetectorTest, BaseDefaults) {
  DetectorTestDetector detL(0);
  EXPECT_FALSE(detL.setRollRange(0, 30));
  EXPECT_FALSE(detL.setPanRange(0, 30));
  EXPECT_FALSE(detL.setTiltRange(0, 30));
  EXPECT_FALSE(detL.setSensitivity(1));
  EXPECT_FALSE(detL.attachObject(detL));
  EXPECT_FALSE(detL.reset());
  egp_SpatialGraph graphL;
  // A start value no default would produce shows that a refused createGraph leaves the confidence
  // alone.
  float confL = -1;
  EXPECT_FALSE(detL.createGraph(vde_DetInfo(), eim_ByteImage(), graphL, &confL));
  EXPECT_EQ(confL, -1.0f);
  // Comparing addresses shows that the non-const overload forwards to the const override and
  // returns the same object, not a copy.
  EXPECT_EQ(&detL.templateGraph(), &detL.graphE);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { detL.setRange(1, 2); })
                .find("setRange is not handled in vde_Detector"),
            std::string::npos);
  // The checked form goes through setRange, so the same error comes out of it.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { detL.setRangeChecked(1, 2); })
                .find("setRange is not handled in vde_Detector"),
            std::string::npos);
}
