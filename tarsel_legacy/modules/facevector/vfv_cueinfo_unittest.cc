/*
 * Checks vfv_CueInfo and the models built from it in three steps: mirroring and dimensions, the
 * stored forms across versions, and the numbers behind effRadius and the Gabor jet. Round trips
 * compare stored bytes, because operator== on cues looks at the class alone and would pass for any
 * two of them. Older records are written by hand, field by field, so they fix the layout that read
 * must go on accepting.
 */
#include "tarsel_legacy/modules/facevector/vfv_cueinfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facevector/vfv_gabor.h"
#include "tarsel_legacy/modules/facevector/vfv_symcuemodel.h"
#include "tarsel_legacy/modules/facevector/vfv_testsupport.h"
#include "tarsel_legacy/modules/vectorop/vop_fourier32imgvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_scalevecmap.h"

TEST(VfvCueInfoTest, ModelsMirrorAndDimensions) {
  vfv_CueInfoList listL = vfvTestModel(5, -8);
  // Replaces the fields of the third cue in place through the virtual assignment. Its x, spin and
  // ang, here and below, are not 0, so each sign change of the mirror can be seen.
  listL.listE.ref(2).ptrE->operator=(vfvTestCue(-1.5f, 2.0f, -4.0f, 5, -8));
  auto& thirdL = static_cast<vfv_CueInfo&>(*listL.listE[2]);
  thirdL.surfaceE = ets_Float3DVec(0.3f, -0.2f, -0.9f);
  thirdL.angE = 12.0f;
  vfv_SymCueModel symL;
  symL.baseModelE.assign(listL);
  // The symmetric model counts the three base cues and their mirrored partners. The dimension per
  // cue is 5 x |-8| = 40, so the sums are 3 x 40 and 6 x 40.
  EXPECT_EQ(symL.size(), 6);
  EXPECT_EQ(listL.cueDimension(0), 40);
  EXPECT_EQ(listL.dimension(), 120);
  EXPECT_EQ(symL.dimension(), 240);
  EXPECT_EQ(symL.cueDimension(5), 40);
  // Cues come in pairs: index 4 is the third base cue unchanged, index 5 its mirror. Position and
  // surface change only in x, and spin and ang change sign.
  const vfv_CueInfo mirrorL = symL.cueInfo(5);
  EXPECT_FLOAT_EQ(mirrorL.positionE.xE, 1.5f);
  EXPECT_FLOAT_EQ(mirrorL.positionE.yE, 2.0f);
  EXPECT_FLOAT_EQ(mirrorL.positionE.zE, -4.0f);
  EXPECT_FLOAT_EQ(mirrorL.surfaceE.xE, -0.3f);
  EXPECT_FLOAT_EQ(mirrorL.surfaceE.yE, -0.2f);
  EXPECT_EQ(mirrorL.spinE, 8);
  EXPECT_FLOAT_EQ(mirrorL.angE, -12.0f);
  EXPECT_FLOAT_EQ(mirrorL.sigmaE, thirdL.sigmaE);
  EXPECT_FLOAT_EQ(symL.cueInfo(4).angE, 12.0f);
  const egp_SpatialGraph graphL = symL.cueGraph();
  ASSERT_EQ(graphL.size(), 6);
  EXPECT_EQ(graphL.spatialNode(5).idE, -1);
  EXPECT_FLOAT_EQ(graphL.position(5).xE, 1.5f);
  // An empty symmetric model, and a base of another class.
  EXPECT_EQ(vfv_SymCueModel().size(), 0);
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(symL, "vfv_SymCueModel 1.00\nbase model = vfv_Gabor 1.00\n", esm_IO_ASCII);
            }).find("base model is no vfv_CueModel"),
            std::string::npos);
  // The refused read must leave the model with the base it had.
  EXPECT_EQ(symL.size(), 6);
  // 2^20 x 2^12 = 2^32 would wrap to 0 in 32 bits and look like an empty cue, so the product has
  // to be checked in 64 bits.
  vfv_CueInfo hugeL = vfvTestCue(0, 0, 0, 1 << 20, 1 << 12);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { vfv_cueDimension(hugeL); }).find("out of range"),
            std::string::npos);
}

TEST(VfvCueInfoTest, StoredForms) {
  vfv_CueInfo infoL = vfvTestCue(-3.25f, 6.5f, -2.0f, 3, -4, 0.0f);
  // With sigma and radius both 0, neither label may appear in the line expected below.
  infoL.sigmaE = 0.0f;
  infoL.scoreE = 0.625f;
  const std::string lineL = tarselObjectBytes(infoL, esm_IO_ASCII);
  EXPECT_EQ(lineL,
            "vfv_CueInfo 1.03 score=0.625 pos=( -3.25, +6.50, -2.00) surface=(+0.000,+0.000,-1.000) "
            "k=0.800 factor=0.700 ang=  0.0 axp=0.000 prec= 20.0 levels=3 spin=-4");
  vfv_CueInfo readL = tarselValueRead<vfv_CueInfo>(lineL, esm_IO_ASCII);
  EXPECT_EQ(tarselObjectBytes(readL, esm_IO_ASCII), lineL);
  EXPECT_EQ(readL.sigmaE, 0.0f);
  EXPECT_EQ(readL.radiusE, 0.0f);
  // With both references: one line, read back alike.
  infoL.radiusE = 4.5f;
  // The referenced objects have text forms of their own, whose line ends must not reach the cue's
  // line.
  infoL.ivmapE.assign(vop_Fourier32ImgVecMap());
  vop_ScaleVecMap scaleL;
  scaleL.factorE = 2.0f;
  infoL.mapE.assign(scaleL);
  const std::string fullL = tarselObjectBytes(infoL, esm_IO_ASCII);
  EXPECT_EQ(fullL.find('\n'), std::string::npos);
  EXPECT_NE(fullL.find(" radius=4.500 "), std::string::npos);
  readL = tarselValueRead<vfv_CueInfo>(fullL, esm_IO_ASCII);
  EXPECT_EQ(tarselObjectBytes(readL, esm_IO_ASCII), fullL);
  const std::string binaryL = tarselObjectBytes(infoL, esm_IO_BINARY);
  readL = tarselValueRead<vfv_CueInfo>(binaryL, esm_IO_BINARY);
  EXPECT_EQ(tarselObjectBytes(readL, esm_IO_BINARY), binaryL);
  EXPECT_FLOAT_EQ(static_cast<const vop_ScaleVecMap&>(*readL.mapE.ptrE).factorE, 2.0f);
  // Version 1.00: the labelled form only.
  readL = tarselValueRead<vfv_CueInfo>(
      "vfv_CueInfo 1.00 position = (1, 2, 3) k abs = 0.5 levels = 2 spin = 6 score = 0.5",
      esm_IO_ASCII);
  EXPECT_FLOAT_EQ(readL.positionE.zE, 3.0f);
  EXPECT_FLOAT_EQ(readL.kAbsE, 0.5f);
  EXPECT_EQ(readL.spinE, 6);
  EXPECT_FLOAT_EQ(readL.scoreE, 0.5f);
  // Version 1.01 text already uses the compact labels; only 1.00 has the spaced ones.
  readL = tarselValueRead<vfv_CueInfo>("vfv_CueInfo 1.01 k=0.25 spin=3", esm_IO_ASCII);
  EXPECT_FLOAT_EQ(readL.kAbsE, 0.25f);
  EXPECT_EQ(readL.spinE, 3);
  // A binary version 1.01 record: no radius, angle, axp or references.
  esm_OutMemStream oldL(esm_IO_BINARY);
  // The qualified call writes just the base part of the record, so that the version and the fields
  // can follow by hand.
  vfv_CueInfo().ebs_Object::write(oldL);
  oldL.write(int32{101});
  ets_Float3DVec(1, 2, 3).write(oldL);
  ets_Float3DVec(0, 0, -1).write(oldL);
  // The values stand for kAbs, factor and sigma; after them come levels, spin, precision and
  // score. Had read expected a radius here, the later fields would be shifted and the checks below
  // would fail.
  for (float valueL : {0.5f, 0.75f, 2.0f}) oldL.write(valueL);
  oldL.write(int32{2});
  oldL.write(int32{-3});
  oldL.write(10.0f);
  oldL.write(0.25f);
  readL = tarselValueRead<vfv_CueInfo>(
      std::string(reinterpret_cast<const char*>(oldL.buffer()), static_cast<size_t>(oldL.size())),
      esm_IO_BINARY);
  EXPECT_FLOAT_EQ(readL.positionE.yE, 2.0f);
  EXPECT_FLOAT_EQ(readL.sigmaE, 2.0f);
  EXPECT_EQ(readL.spinE, -3);
  EXPECT_FLOAT_EQ(readL.scoreE, 0.25f);
  EXPECT_EQ(readL.radiusE, 0.0f);
  EXPECT_TRUE(readL.mapE.empty());
  // A later version is refused as a whole, even though its one label would be understood.
  vfv_CueInfo targetL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(targetL, "vfv_CueInfo 1.04 k=1", esm_IO_ASCII);
            }).find("newer"),
            std::string::npos);
}

TEST(VfvCueInfoTest, EffectiveRadiusAndJets) {
  vfv_CueInfo infoL;
  infoL.kAbsE = 1.0f;
  infoL.factorE = 0.5f;
  infoL.levelsE = 3;
  infoL.sigmaE = 2.0f;
  // Precision is left at 0 and counts as 100: sqrt(2 ln 100) = 3.035, times sigma 2, divided by
  // the lowest wave number 0.5^2 = 0.25.
  EXPECT_NEAR(infoL.effRadius(), 24.28, 0.01);
  // The integer power of any count: factor^(levels - 1) for a factor of
  // -1 and an odd exponent of 5001 is -1; a factor of 2 and levels -1 give
  // 1/4.
  {
    vfv_CueInfo powerL = infoL;
    powerL.factorE = -1.0f;
    powerL.levelsE = 5002;
    // The lowest wave number is -1 here, so the radius is 2 x 3.035 with the sign turned.
    EXPECT_NEAR(powerL.effRadius(), -6.07, 0.01);
    powerL.factorE = 2.0f;
    powerL.levelsE = -1;
    EXPECT_NEAR(powerL.effRadius(), 24.28, 0.01);
  }
  infoL.precisionE = 0.5f;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { infoL.effRadius(); }),
            "ert_Error float vfv_CueInfo::effRadius() const:\nprecision < 1");
  eim_ByteImage imageL(64, 64);
  // A fixed pattern without flat areas, so the responses are repeatable and depend on the place
  // sampled.
  for (int32 i = 0; i < 64 * 64; ++i) imageL.dataE[i] = static_cast<uint8>((i * 131) % 241);
  ets_Float3DAlt poseL;
  poseL.setIdentity();
  ets_Float2DAlt warpL;
  warpL.setIdentity();
  vfv_Gabor gaborL;
  gaborL.initTables();
  ets_FloatVec jetL;
  // The precision is still 0.5. The jet makes its own check, so the message carries its signature
  // and not that of effRadius.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { infoL.getAbsGaborJet(imageL, poseL, warpL, gaborL, jetL); }),
            "ert_Error void vfv_CueInfo::getAbsGaborJet(....):\nprecision < 1");
  // Spin 0 means no orientations: the jet must come back empty instead of dividing by 0.
  vfv_CueInfo cueL = vfvTestCue(30.0f, 31.0f, 0.0f, 2, 0);
  cueL.getAbsGaborJet(imageL, poseL, warpL, gaborL, jetL);
  EXPECT_EQ(jetL.sizeE, 0);
  // The size uses the magnitude of spin: 2 levels x 4.
  cueL.spinE = -4;
  cueL.getAbsGaborJet(imageL, poseL, warpL, gaborL, jetL);
  EXPECT_EQ(jetL.sizeE, 8);
  // Orientation 90 degrees and a pose that shrinks by 4: the wave vector
  // (4·k, 0) is cut to 3.141.
  cueL.levelsE = 1;
  cueL.spinE = 1;
  cueL.kAbsE = 1.0f;
  cueL.angE = 90.0f;
  poseL.matE = ets_Float3DMat(0.25f, 0, 0, 0, 0.25f, 0, 0, 0, 0.25f);
  // The cue moves to the origin and the pose's shift puts it at (30, 31), so the shrinking does
  // not move the sampled point.
  poseL.vecE = ets_Float3DVec(30.0f, 31.0f, 0.0f);
  cueL.positionE = ets_Float3DVec();
  cueL.getAbsGaborJet(imageL, poseL, warpL, gaborL, jetL);
  float outL[2];
  // The expected value comes straight from the filter. The test cue's precision is 20, and
  // response takes its logarithm.
  gaborL.response(outL, imageL, ets_Float2DVec(30.0f, 31.0f), ets_Float2DVec(3.141f, 0.0f), cueL.sigmaE,
                  std::log(20.0f));
  ASSERT_EQ(jetL.sizeE, 1);
  EXPECT_FLOAT_EQ(jetL[0], std::sqrt(outL[0] * outL[0] + outL[1] * outL[1]));
}
