/*
 * Tests the roll estimator and the local scanner with stub features whose activity can be worked
 * out by hand. RollStubFeature peaks where its own roll plus its quarter turns meets a target, so
 * the expected angle follows from the target. ScanStubFeature hands back the inverse deviation,
 * which exposes the scanner's normalisation. The estimator's stream form is checked with a real
 * rectangle feature and with an object of a foreign class.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_rollestimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_localscanner.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rectfeature.h"

namespace {

// A feature trained for roll 30 · id degrees, turned in quarters: its
// activity falls with the circular distance of its roll from a target.
class RollStubFeature : public vpf_Feature {
 public:
  RollStubFeature(int32 idA, float targetA) : idE(idA), targetE(targetA) {}
  RollStubFeature(const RollStubFeature& otherA) : ert_RefCounted(), vpf_Feature() {
    operator=(otherA);
  }
  RollStubFeature& operator=(const RollStubFeature& otherA) {
    idE = otherA.idE;
    targetE = otherA.targetE;
    turnsE = otherA.turnsE;
    return *this;
  }
  ebs_Object& operator=(const ebs_Object& objectA) override {
    return operator=(static_cast<const RollStubFeature&>(objectA));
  }
  // The copy takes turnsE along, so a clone starts from the turns of its source.
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new RollStubFeature(*this));
    return ptrL;
  }
  int32 patchWidth() const override { return 1; }
  int32 patchHeight() const override { return 1; }
  using vpf_Feature::activity;
  float activity(const uint8*, int32, float, float) const override { return 0; }
  // Adding 720 keeps the argument of fmod positive, as fmod keeps the sign. Feature 2 turned left
  // once has 3 turns: for target −30 that is 60 + 270 + 30 + 720 = 1080, remainder 0, the best
  // activity.
  float activity(const uint32*, int32, float) const override {
    // Right turns count positive: the image rolls the other way.
    float dL = std::fabs(std::fmod(30.0f * idE + 90.0f * turnsE - targetE + 720.0f, 360.0f));
    if (dL > 180.0f) dL = 360.0f - dL;
    return -dL;
  }
  void rotateRight90() override { turnsE = (turnsE + 1) % 4; }
  // One left turn equals three right turns, which keeps turnsE within 0 to 3.
  void rotateLeft90() override { turnsE = (turnsE + 3) % 4; }

  int32 idE = 0;
  float targetE = 0;
  int32 turnsE = 0;
};

// Pixel (x, y) holds 10 · x + y.
eim_ByteImage rollStubImage(int32 widthA, int32 heightA) {
  eim_ByteImage imageL(widthA, heightA);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) imageL.dataE[y * widthA + x] = static_cast<uint8>(x * 10 + y);
  }
  return imageL;
}

}  // namespace

TEST(VpfRollEstimatorTest, PicksTheBestQuarterTurnedFeature) {
  struct Case {
    float target, mid, range;
    float angle;
    bool none;
  };
  // In the fifth case only −180 lies less than 20 from 170, as 150 is exactly 20 away. In the
  // sixth, 60, 90 and 120 lie within 35 of 90; their distances from −90 are 150, 180 and 150.
  const Case casesL[] = {
      {60, 0, 360, 60, false},
      {-30, 0, 360, -30, false},  // feature 2 turned left once
      {120, 0, 360, 120, false},  // feature 1 turned right once
      {-150, 0, 360, -150, false},
      {180, 170, 40, -180, false},  // 180 is stored as −180
      {-90, 90, 70, 60, false},  // 60 and 120 tie: the first in index order
      {60, 0, 0, 0, true},        // range 0 evaluates nothing
  };
  const uint32 tableL[4] = {0, 0, 0, 0};
  for (const Case& c : casesL) {
    vpf_RollEstimator estimatorL;
    // Three features make the step 30 degrees, which matches the 30 · id of the stub.
    for (int32 i = 0; i < 3; ++i) estimatorL.featureArrE.append().assign(RollStubFeature(i, c.target));
    float actL = 0;
    EXPECT_EQ(estimatorL.angDeg(tableL, 2, 1.0f, c.mid, c.range, &actL), c.angle) << c.target;
    if (c.none) {
      EXPECT_EQ(actL, -3.4028235e38f);
    } else {
      // The stub returns a negated distance, so 0 is its largest value.
      EXPECT_LE(actL, 0.0f);
    }
    // The stored features are not turned.
    EXPECT_EQ(static_cast<const RollStubFeature*>(estimatorL.featureArrE[1])->turnsE, 0);
  }
}

TEST(VpfRollEstimatorTest, RoundTripsAndRefusesOtherElements) {
  vpf_RollEstimator estimatorL;
  vpf_RectFeature rectL;
  estimatorL.featureArrE.append().assign(rectL);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    // Reading and writing again must give the same bytes, which covers both directions at once.
    const std::string bytesL = tarselObjectBytes(estimatorL, typeL);
    EXPECT_EQ(tarselObjectBytes(tarselValueRead<vpf_RollEstimator>(bytesL, typeL), typeL), bytesL);
  }
  vpf_RollEstimator badL;
  // A scanner is a valid stored object but no window feature, so writing it succeeds and reading
  // it back must throw.
  badL.featureArrE.append().assign(vpf_LocalScanner());
  vpf_RollEstimator keptL = estimatorL;
  const std::string errorL = tarselThrownText<ert_Error>([&] {
    tarselReadValue(keptL, tarselObjectBytes(badL, esm_IO_ASCII), esm_IO_ASCII);
  });
  EXPECT_NE(errorL.find("no window feature"), std::string::npos) << errorL;
  // The refused read must leave the earlier array untouched.
  EXPECT_EQ(tarselObjectBytes(keptL, esm_IO_ASCII), tarselObjectBytes(estimatorL, esm_IO_ASCII));
  // Estimators compare by their class alone.
  EXPECT_TRUE(keptL == badL);
  EXPECT_FALSE(keptL == rectL);
}

namespace {

// Returns the inverse deviation it is handed.
class ScanStubFeature : public vpf_Feature {
 public:
  int32 patchWidth() const override { return 2; }
  int32 patchHeight() const override { return 2; }
  using vpf_Feature::activity;
  float activity(const uint8*, int32, float, float) const override { return 0; }
  float activity(const uint32*, int32, float invDevA) const override { return invDevA; }
};

}  // namespace

TEST(VpfLocalScannerTest, StepsOverTheClampedRegion) {
  vpf_LocalScanner scannerL;
  scannerL.patchWidthE = 2;
  scannerL.patchHeightE = 2;
  const eim_ByteImage imageL = rollStubImage(7, 5);
  scannerL.assign(imageL);
  struct Case {
    ets_IntRect region;
    int32 step, positions;
    ets_Float2DVec first, last;
  };
  // A 2 × 2 window has 6 · 4 places on 7 × 5 pixels. The second region is clamped to x 0 to 7 and
  // y 2 to 5; step 2 then reaches x = 0, 2, 4 and y = 2 only.
  const Case casesL[] = {
      {ets_IntRect(0, 0, 7, 5), 1, 6 * 4, {0, 0}, {5, 3}},
      {ets_IntRect(-3, 2, 20, 9), 2, 3 * 1, {0, 2}, {4, 2}},  // clamped to the image
      {ets_IntRect(1, 1, 4, 3), 1, 2, {1, 1}, {2, 1}},
  };
  for (const Case& c : casesL) {
    scannerL.setRegion(c.region);
    EXPECT_EQ(scannerL.position().xE, c.first.xE);
    EXPECT_EQ(scannerL.position().yE, c.first.yE);
    // Starts at 1 because setRegion already stands on the first position.
    int32 countL = 1;
    ets_Float2DVec lastL = scannerL.position();
    while (scannerL.next(c.step)) {
      ++countL;
      lastL = scannerL.position();
    }
    EXPECT_EQ(countL, c.positions);
    EXPECT_EQ(lastL.xE, c.last.xE);
    EXPECT_EQ(lastL.yE, c.last.yE);
  }

  // The patch at (1, 2): 12, 22, 13, 23; n·Q − S² = 4·1326 − 70² = 404.
  ScanStubFeature featureL;
  scannerL.setRegion(ets_IntRect(1, 2, 7, 5));
  // The stub returns n / √(n·Q − S²), the inverse standard deviation of the four pixels.
  EXPECT_FLOAT_EQ(scannerL.evaluate(featureL, 403.0f), 4.0f / std::sqrt(404.0f));
  // The contrast must exceed the limit: 404 against 404 is refused with −1.
  EXPECT_EQ(scannerL.evaluate(featureL, 404.0f), -1.0f);
  eim_ByteImage flatL(4, 4);
  for (int32 i = 0; i < 16; ++i) flatL.dataE[i] = 77;
  scannerL.assign(flatL);
  // A flat patch has n·Q − S² = 0, which is not above 0, so it is refused before the root would be
  // divided by.
  EXPECT_EQ(scannerL.evaluate(featureL, 0.0f), -1.0f);

  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(scannerL, typeL);
    const vpf_LocalScanner readL = tarselValueRead<vpf_LocalScanner>(bytesL, typeL);
    EXPECT_EQ(readL.patchWidthE, 2);
    EXPECT_EQ(readL.patchHeightE, 2);
  }
  // Pins the padding of the label and number in the text form.
  EXPECT_NE(tarselObjectBytes(scannerL, esm_IO_ASCII).find("patch width =   2\n"), std::string::npos);
}
