/*
 * Tests the patch creator at two levels. The first test calls getData on synthetic images to check
 * the patch size, normalisation, turning and refused cues. The second runs process on a drawn
 * face, supplying one missing part at a time so that each check is reached in turn, and ends with
 * the stored form. Error texts are compared including the signature, so rewording one in the
 * creator breaks these tests.
 */
#include "tarsel_legacy/modules/facevector/vfv_imagetrafofixedpatchfvc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_refdistance.h"
#include "tarsel_legacy/modules/facefinder/vlf_patchimagetrafo.h"
#include "tarsel_legacy/modules/facevector/vfv_gabor.h"
#include "tarsel_legacy/modules/facevector/vfv_testsupport.h"
#include "tarsel_legacy/modules/vectorop/vop_fourier32imgvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_l2normvecmap.h"

namespace {

// A grey ramp 3·x + 2·y, exact under bilinear interpolation.
eim_ByteImage trafoPatchRamp() {
  eim_ByteImage imageL(60, 60);
  for (int32 y = 0; y < 60; ++y) {
    // The largest value is 2·59 + 59 = 177, so no pixel wraps in its byte.
    for (int32 x = 0; x < 60; ++x) imageL.row(y)[x] = static_cast<uint8>(2 * x + y);
  }
  return imageL;
}

}  // namespace

TEST(VfvImageTrafoFixedPatchFvcTest, PatchesOfOneCue) {
  vfv_ImageTrafoFixedPatchFvc creatorL;
  const eim_ByteImage rampL = trafoPatchRamp();
  vfv_CueInfo infoL = vfvTestCue(30.0f, 28.0f, 0.0f, 1, 1, 4.3f);
  ets_FloatVec uprightL;
  creatorL.getData(infoL, rampL, uprightL);
  // Radius 4.3 gives a side of nearbyint(8.6) = 9, hence 81 entries.
  ASSERT_EQ(uprightL.sizeE, 81);
  double normL = 0.0;
  for (int32 i = 0; i < 81; ++i) normL += static_cast<double>(uprightL[i]) * uprightL[i];
  // No map is set, so these are the pixels themselves, brought to unit length.
  EXPECT_NEAR(normL, 1.0, 1e-5);
  // Turned by 90 degrees: patch pixel (x, y) is upright pixel (8 - y, x).
  infoL.angE = 90.0f;
  ets_FloatVec turnedL;
  creatorL.getData(infoL, rampL, turnedL);
  for (int32 y = 0; y < 9; ++y) {
    // For example, turned pixel (0, 0) is compared with upright entry 8, the top right corner. The
    // tolerance allows for rounding in the warp.
    for (int32 x = 0; x < 9; ++x) EXPECT_NEAR(turnedL[y * 9 + x], uprightL[x * 9 + (8 - y)], 2e-3);
  }
  eim_ByteImage flatL(60, 60);
  flatL.fill(77);
  creatorL.getData(infoL, flatL, turnedL);
  // Removing the mean leaves nothing of a flat patch; it has to give zeros and not a division by a
  // zero length.
  for (int32 i = 0; i < turnedL.sizeE; ++i) EXPECT_EQ(turnedL[i], 0.0f);
  infoL.radiusE = 0.9f;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { creatorL.getData(infoL, rampL, turnedL); }),
            "ert_Error void vfv_ImageTrafoFixedPatchFvc::getData( const vfv_CueInfo& infoA, const "
            "eim_ByteImage& imageA, ets_FloatVec& vecA ) const:\nradius < 1");
  // Radius 16 gives a 32 x 32 patch, used by the map in the last call of this test.
  infoL.radiusE = 16.0f;
  infoL.ivmapE.assign(vop_Fourier32ImgVecMap());
  creatorL.localImgVecMapE.assign(vop_Fourier32ImgVecMap());
  EXPECT_NE(tarselThrownText<ert_Error>([&] { creatorL.getData(infoL, rampL, turnedL); })
                .find("localImgVecMapE and ivmap in cue info cannot both be specified"),
            std::string::npos);
  // With the creator's map gone, the cue's own map is the only one and the same cue is accepted.
  creatorL.localImgVecMapE.clear();
  EXPECT_NO_THROW(creatorL.getData(infoL, rampL, turnedL));
}

TEST(VfvImageTrafoFixedPatchFvcTest, ProcessAndMembers) {
  const egp_SpatialGraph faceL = vfrTestFaceGraph(40.0f, 40.0f, 10.0f);
  const eim_ByteImage imageL = vfrTestFaceImage(80, faceL);
  vfv_ImageTrafoFixedPatchFvc creatorL;
  ets_FloatVec vecL;
  const std::string signatureL =
      "ert_Error float vfv_ImageTrafoFixedPatchFvc::process( const eim_Image& imageA, const "
      "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const:\n";
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { creatorL.process(imageL, faceL, vecL); }),
            signatureL + "image trafo missing");
  // A vfv_Gabor is a valid object of the wrong class; it serves below as a wrong cue model as
  // well.
  creatorL.imageTrafoE.assign(vfv_Gabor());
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { creatorL.process(imageL, faceL, vecL); }),
            signatureL + "Invalid image trafo (vfv_Gabor). vde_ImageTrafo expected");
  // The transform runs before the cue model is looked at: its own error
  // comes first.
  creatorL.imageTrafoE.assign(vlf_PatchImageTrafo());
  EXPECT_NE(tarselThrownText<ert_Error>([&] { creatorL.process(imageL, faceL, vecL); })
                .find(":\nref graph not set"),
            std::string::npos);
  // Now the transform has its reference graph, so process gets as far as the cue model.
  creatorL.imageTrafoE.assign(vlf_PatchImageTrafo(vfrTestFaceGraph(32.0f, 32.0f, 10.0f), false, 64, 64,
                                                   vde_RefDistance(0, 1, 20.0f), ets_Float2DVec()));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { creatorL.process(imageL, faceL, vecL); }),
            signatureL + "cue model missing");
  creatorL.cueModelRefE.assign(vfv_Gabor());
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { creatorL.process(imageL, faceL, vecL); }),
            signatureL + "invalid cue model");
  creatorL.setCueModel(vfv_CueInfoList());
  // Without cues the loop never runs: the vector is empty, and without a conf map the confidence
  // stays 1.0.
  EXPECT_FLOAT_EQ(creatorL.process(imageL, faceL, vecL), 1.0f);
  EXPECT_EQ(vecL.sizeE, 0);
  vfv_CueInfoList listL;
  listL.append(vfvTestCue(22.0f, 27.0f, 0.0f, 1, 1, 3.0f));
  listL.append(vfvTestCue(42.0f, 27.0f, 0.0f, 1, -1, 3.0f));
  creatorL.setCueModel(listL);
  creatorL.globalVectorMapE.assign(vop_L2NormVecMap());
  EXPECT_FLOAT_EQ(creatorL.process(imageL, faceL, vecL), 1.0f);
  // Two cues of radius 3 give two 6 x 6 patches, 2·36 = 72 entries.
  ASSERT_EQ(vecL.sizeE, 72);
  // Two patches of unit length would together have length 1.414; a length of 1 shows that the
  // global map ran on the joined vector.
  EXPECT_NEAR(vfrTestNorm(vecL), 1.0f, 1e-5);
  // This is the dimension the cue model reports, not the 36 entries a patch yields here.
  EXPECT_EQ(creatorL.cueDimension(1), 1);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(creatorL, typeL);
    const auto readL = tarselValueRead<vfv_ImageTrafoFixedPatchFvc>(bytesL, typeL);
    // Bytes are compared because the inherited operator== looks only at the class.
    EXPECT_EQ(tarselObjectBytes(readL, typeL), bytesL);
  }
  const std::string textL = tarselObjectBytes(creatorL, esm_IO_ASCII);
  // An unset reference is still written with its label, so the field is present in the text even
  // though reading treats it as optional.
  EXPECT_NE(textL.find("\nlocal img vec map = ebs_ObjectRef to NULL \n"), std::string::npos);
}
