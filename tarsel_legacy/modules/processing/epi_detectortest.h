// The stored regression test of a detector module (one that takes "set
// range" and "set roll"): the module runs over annotated images, every
// approved detection is matched against the annotated objects by graph
// similarity, and false positives per megapixel, the missed fraction and
// the time per megapixel are reported and checked against their maxima.
#ifndef TARSEL_PROCESSING_EPI_DETECTORTEST_H_
#define TARSEL_PROCESSING_EPI_DETECTORTEST_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_test.h"

class epi_DetectorTest : public ebs_Test {
 public:
  epi_DetectorTest() = default;
  epi_DetectorTest(const epi_DetectorTest& testA) : ert_RefCounted(), ebs_Test(testA) {
    operator=(static_cast<const ebs_Object&>(testA));
  }
  ~epi_DetectorTest() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The test part, version 1.00 without label, the eight padded labels.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ebs_Test& operator=(const ebs_Test& testA) override {
    operator=(static_cast<const ebs_Object&>(testA));
    return *this;
  }
  // Reports "images", "pixels", "objects", "FPR", "FNR" and "Time", then
  // fails when FPR or FNR exceeds its maximum.
  void run() const override;

  // The record "epi_DetectorTest" (0xB025).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef moduleE;
  float minDistanceE = 0.0f;
  float maxDistanceE = 0.0f;
  float maxRollE = 0.0f;
  ebs_ObjectRef groundTruthE;
  float graphSimThresholdE = 0.0f;
  float maxFprE = 0.0f;
  float maxFnrE = 0.0f;
};

#endif  // TARSEL_PROCESSING_EPI_DETECTORTEST_H_
