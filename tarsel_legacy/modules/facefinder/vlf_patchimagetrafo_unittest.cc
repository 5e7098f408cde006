// The landmark-driven patch cutter: placement and scale of the model, the
// mirror for negative pans, the warp paths, the image-class pairs and the
// stored forms.
#include "tarsel_legacy/modules/facefinder/vlf_patchimagetrafo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/detector/vde_testsupport.h"
#include "tarsel_legacy/modules/facefinder/vlf_startup.h"

namespace {

// Eyes 0/1 40 apart, nose 2, mouth corners 3/4 (flat model).
egp_SpatialGraph vlfTrafoModel() {
  // Each entry is id, x, y, z, with y growing downwards as in the images. The y values add up to
  // 15 over five nodes, which gives the mean of 3 that the expected positions below are worked
  // from. The pairs 0/1 and 3/4 lie symmetric about x = 0, so a mirror image only has to exchange
  // their ids.
  return vdeTestGraph({{0, -20, -15, 0}, {1, 20, -15, 0}, {2, 0, 5, 0}, {3, -14, 20, 0},
                       {4, 14, 20, 0}});
}

// The model scaled by |scaleA| and moved to (|xA|, |yA|).
egp_SpatialGraph vlfTrafoFace(float scaleA, float xA, float yA) {
  egp_SpatialGraph gL = vlfTrafoModel();
  for (int32 i = 0; i < gL.size(); ++i) {
    // The position is a reference into the copied graph, so assigning to it moves the node itself.
    // Ids and node order stay those of the model.
    ets_Float3DVec& pL = gL.position(i);
    pL = ets_Float3DVec(pL.xE * scaleA + xA, pL.yE * scaleA + yA, 0.0f);
  }
  return gL;
}

eim_ByteImage vlfTrafoScene(int32 wA, int32 hA) {
  eim_ByteImage imageL;
  imageL.size(wA, hA);
  for (int32 y = 0; y < hA; ++y) {
    // The ramp rises by 7 per column and 3 per row, so a grey difference tells how far a sample
    // has slipped. The modulus keeps values within 0 to 250, and near a wrap neighbouring pixels
    // differ by almost the full range.
    for (int32 x = 0; x < wA; ++x) imageL.row(y)[x] = static_cast<uint8>((x * 7 + y * 3) % 251);
  }
  return imageL;
}

ets_Float3DVec vlfTrafoNode(const egp_SpatialGraph& gA, int32 idA) {
  // Nodes are looked up by id, not by index, because a mirrored graph carries its ids at other
  // indices.
  return gA.position(gA.nodeIndex(idA));
}

}  // namespace

TEST(VlfPatchImageTrafoTest, PlacementScaleAndWarps) {
  const eim_ByteImage sceneL = vlfTrafoScene(200, 160);
  struct Case {
    const char* what;
    bool fullWarp, depthFit;
    float faceScale;
    ets_Float2DVec offset;
  };
  // Nodes 40 apart at distance 20: the model is halved; its centre (the
  // nodes' mean, (0, 3)) lands on (12, 12) + offset of the 24 × 24 output.
  const Case casesL[] = {{"rigid", false, false, 1.0f, {0, 0}},
                         {"rigid offset", false, false, 1.5f, {2, -1}},
                         {"depth fit", false, true, 1.0f, {0, 0}},
                         {"full warp direct", true, false, 0.8f, {0, 0}},
                         {"full warp via double size", true, false, 2.0f, {1, 1}}};
  for (const Case& caseL : casesL) {
    // Both output sides are -1, so the patch takes the size that the caller gave the output image,
    // here 24 x 24.
    vlf_PatchImageTrafo trafoL(vlfTrafoModel(), caseL.fullWarp, -1, -1, vde_RefDistance(0, 1, 20),
                               caseL.offset);
    trafoL.depthFitE = caseL.depthFit;
    eim_ByteImage outL;
    outL.size(24, 24);
    egp_SpatialGraph outGraphL;
    trafoL.process(sceneL, vlfTrafoFace(caseL.faceScale, 100, 80), outL, outGraphL);
    EXPECT_EQ(outL.width(), 24) << caseL.what;
    EXPECT_EQ(outL.height(), 24) << caseL.what;
    const ets_Float3DVec e0L = vlfTrafoNode(outGraphL, 0);
    const ets_Float3DVec e1L = vlfTrafoNode(outGraphL, 1);
    EXPECT_NEAR(e1L.xE - e0L.xE, 20.0f, 0.05f) << caseL.what;
    // The left eye lies 20 left of and 18 above the model's mean; halved, that is 10 and 9.
    // Without an offset it therefore lands on (2, 3), whatever the scale of the input face.
    EXPECT_NEAR(e0L.xE, 12.0f + caseL.offset.xE - 10.0f, 0.05f) << caseL.what;
    EXPECT_NEAR(e0L.yE, 12.0f + caseL.offset.yE - 9.0f, 0.05f) << caseL.what;
    EXPECT_NEAR(vlfTrafoNode(outGraphL, 2).yE, 12.0f + caseL.offset.yE + 1.0f, 0.05f) << caseL.what;
    // The scene's pixel under the nose lands under the mapped nose.
    const ets_Float3DVec noseL = vlfTrafoNode(outGraphL, 2);
    const ets_Float3DVec inNoseL = vlfTrafoNode(vlfTrafoFace(caseL.faceScale, 100, 80), 2);
    // The cast cuts fractions off: at face scale 1.5 the nose is at (100, 87.5) and the scene is
    // read at row 87, where the ramp gives 961 % 251 = 208.
    const int32 wantL = sceneL.row(static_cast<int32>(inNoseL.yE))[static_cast<int32>(inNoseL.xE)];
    const int32 gotL = outL.row(static_cast<int32>(std::lround(noseL.yE)))[static_cast<int32>(
        std::lround(noseL.xE))];
    // The tolerance is a little over three scene columns of 7 grey levels, which leaves room for
    // rounding and resampling at the reduced size.
    EXPECT_NEAR(gotL, wantL, 24) << caseL.what;
  }
}

TEST(VlfPatchImageTrafoTest, PositivePanMirror) {
  const eim_ByteImage sceneL = vlfTrafoScene(200, 160);
  vlf_PatchImageTrafo trafoL(vlfTrafoModel(), false, 24, 24, vde_RefDistance(0, 1, 20), {0, 0});
  trafoL.depthFitE = false;
  trafoL.enforcePositivePanE = true;
  egp_SpatialGraph faceL = vlfTrafoFace(1.0f, 100, 80);
  eim_ByteImage outL;
  egp_SpatialGraph outGraphL;
  // A positive pan needs no id map.
  faceL.principalMatE = vde_poseMat(ets_Float3DVec(0, 20, 0), vde_EULER_ROLL_TILT_PAN);
  trafoL.process(sceneL, faceL, outL, outGraphL);
  EXPECT_LT(vlfTrafoNode(outGraphL, 0).xE, vlfTrafoNode(outGraphL, 1).xE);
  faceL.principalMatE = vde_poseMat(ets_Float3DVec(0, -20, 0), vde_EULER_ROLL_TILT_PAN);
  // The id map is only asked for once a mirror is really needed, so the same transform that worked
  // for pan 20 throws for pan -20.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { trafoL.process(sceneL, faceL, outL, outGraphL); })
                .find("nodeIdMapE not set"),
            std::string::npos);
  // An object of another class than an id array is refused with its own message, distinct from the
  // one for an empty map.
  trafoL.nodeIdMapE.assign(ebs_FloatArr());
  EXPECT_NE(tarselThrownText<ert_Error>([&] { trafoL.process(sceneL, faceL, outL, outGraphL); })
                .find("invalid node id map"),
            std::string::npos);
  // The map is a flat list of pairs: 0 with 1 and 3 with 4. The nose, id 2, is on the midline and
  // has no partner.
  trafoL.nodeIdMapE.assign(tarselArrayOf<ebs_IntArr>({0, 1, 3, 4}));
  trafoL.process(sceneL, faceL, outL, outGraphL);
  // The ids swap, the positions mirror: the input's left eye (id 0, now
  // id 1) sits right in the patch; the pan turns positive.
  const int32 leftInputL = outGraphL.nodeIndex(1);
  // Node order survives the flip: the node at index 0 is still the input's left eye, and only the
  // id it carries has changed.
  EXPECT_EQ(outGraphL.nodeIndex(0), 1);
  EXPECT_EQ(leftInputL, 0);
  EXPECT_NEAR(outGraphL.position(leftInputL).xE, 22.0f, 0.05f);
  EXPECT_GT(vde_poseVec(outGraphL.normalizedPrincipalMat(), vde_EULER_ROLL_TILT_PAN).yE, 0.0f);
  // Row 12 of the patch is the scene's row 83 read right to left at half
  // size.
  const int32 yL = 80 + 3;
  // Column 4 is 8 left of the centre, thus 16 scene pixels, and mirrored it reads column 116 with
  // grey 1061 % 251 = 57. An unmirrored patch would show column 84 with grey 84, well outside the
  // tolerance of 8.
  EXPECT_NEAR(outL.row(12)[4], sceneL.row(yL)[100 + 16], 8);
  EXPECT_NEAR(outL.row(12)[20], sceneL.row(yL)[100 - 16], 8);
}

TEST(VlfPatchImageTrafoTest, ImageClassesAndFits) {
  // The abstract transform handles nothing.
  const vde_ImageTrafo baseL;
  eim_ByteImage baseOutL;
  EXPECT_FALSE(baseL.isSupported(eim_ByteImage::staticClassId(), eim_ByteImage::staticClassId(), 0));
  EXPECT_NE(tarselThrownText<ert_Error>([&] { baseL.process(baseOutL, vlfTrafoModel(), baseOutL); })
                .find("function is not implemented in vde_ImageTrafo"),
            std::string::npos);
  vlf_PatchImageTrafo trafoL(vlfTrafoModel(), true, 24, 24, vde_RefDistance(0, 1, 20), {0, 0});
  EXPECT_TRUE(trafoL.isSupported(eim_ByteImage::staticClassId(), eim_ByteImage::staticClassId(), 0));
  // Chroma is asked about while the full warp is on, the mode in which process refuses that pair
  // just below.
  EXPECT_FALSE(
      trafoL.isSupported(eim_UVByteImage::staticClassId(), eim_UVByteImage::staticClassId(), 0));
  eim_UVByteImage uvInL, uvOutL;
  uvInL.size(64, 64);
  // At scale 0.5 the eyes are 20 apart, equal to the reference distance, so the cut is made at
  // scale one and the face fits well inside the 64 x 64 image.
  const egp_SpatialGraph faceL = vlfTrafoFace(0.5f, 32, 32);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { trafoL.process(uvInL, faceL, uvOutL); })
                .find("fullWarpE = true on combination in-image (eim_UVByteImage) and out-image "
                      "(eim_UVByteImage) is not yet supported"),
            std::string::npos);
  trafoL.fullWarpE = false;
  trafoL.depthFitE = false;
  trafoL.process(uvInL, faceL, uvOutL);
  EXPECT_EQ(uvOutL.width(), 24);
  // A model lacking a reference node is refused before it scales anything.
  trafoL.refDistanceE.set(0, 9, 20.0f);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { trafoL.process(uvInL, faceL, uvOutL); })
                .find("ref graph lacks the reference distance nodes 0 and 9"),
            std::string::npos);
  // The valid distance has to be restored first, or the missing node would be reported instead of
  // the image classes.
  trafoL.refDistanceE.set(0, 1, 20.0f);
  eim_ByteImage greyL;
  greyL.size(64, 64);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { trafoL.process(greyL, faceL, uvOutL); })
                .find("combination in-image (eim_ByteImage) and out-image (eim_UVByteImage) is "
                      "not yet supported"),
            std::string::npos);
  // The face is placed before the image classes are judged: a flip that
  // cannot be made is reported first.
  trafoL.enforcePositivePanE = true;
  egp_SpatialGraph turnedL = faceL;
  turnedL.principalMatE = vde_poseMat(ets_Float3DVec(0, -20, 0), vde_EULER_ROLL_TILT_PAN);
  // This is the same grey to chroma pair as before, so the changed message comes from the negative
  // pan alone.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { trafoL.process(greyL, turnedL, uvOutL); })
                .find("nodeIdMapE not set"),
            std::string::npos);
}

TEST(VlfPatchImageTrafoTest, StoredForms) {
  // Unequal sides and offsets make a mix-up of width and height, or of x and y, show in the stored
  // form.
  vlf_PatchImageTrafo trafoL(vlfTrafoModel(), true, 24, 20, vde_RefDistance(0, 1, 20), {1.5f, -2});
  trafoL.nodeIdMapE.assign(tarselArrayOf<ebs_IntArr>({0, 1}));
  trafoL.histEqualizationE = true;
  const std::string textL = tarselObjectBytes(trafoL, esm_IO_ASCII);
  // The leading newline ties the label to the start of a line. "width =" has 7 characters and gets
  // 16 blanks, so its value starts at the same column as the one here.
  EXPECT_NE(textL.find("\nenforce positive pan = false"), std::string::npos) << textL;
  EXPECT_NE(textL.find("\nwidth =                24"), std::string::npos) << textL;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const vlf_PatchImageTrafo backL =
        tarselValueRead<vlf_PatchImageTrafo>(tarselObjectBytes(trafoL, typeL), typeL);
    // Comparing the bytes of a second write checks every stored field at once, including the
    // cloned graph and id map.
    EXPECT_EQ(tarselObjectBytes(backL, typeL), tarselObjectBytes(trafoL, typeL));
  }
  vlf_PatchImageTrafo hugeL = trafoL;
  hugeL.widthE = 100000;
  vlf_PatchImageTrafo keptL = trafoL;
  // Writing takes the width as it is; the limit of 4096 is applied on reading. The target is a
  // filled transform, so that a partly done read would show in its width.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(keptL, tarselObjectBytes(hugeL, esm_IO_BINARY), esm_IO_BINARY);
            }).find("invalid output size 100000 x 20"),
            std::string::npos);
  EXPECT_EQ(keptL.widthE, 24);
  // Version 1.00: optional fields absent, the distance a bare float.
  const std::string graphTextL = tarselObjectBytes(vlfTrafoModel(), esm_IO_ASCII);
  const size_t offsetAtL = textL.find("offset =");
  // This has to stop the test, since substr throws when its start is npos.
  ASSERT_NE(offsetAtL, std::string::npos);
  // The offset is cut from the current text up to the end of its line, so the old record below
  // need not spell out how a vector is stored.
  const std::string offsetL = textL.substr(offsetAtL, textL.find('\n', offsetAtL) - offsetAtL);
  const vlf_PatchImageTrafo oldL = tarselValueRead<vlf_PatchImageTrafo>(
      "vlf_PatchImageTrafo 1.00 ref graph = " + graphTextL + " full warp = 0 ref distance = 30 " +
          offsetL,
      esm_IO_ASCII);
  // Width and depth fit do not occur in the old record and must come out at their defaults.
  EXPECT_EQ(oldL.widthE, -1);
  EXPECT_TRUE(oldL.depthFitE);
  EXPECT_FLOAT_EQ(oldL.refDistanceE.valueE, 30.0f);
  // The bare float 30 carries no node ids, so the reader has to supply 0 and 1.
  EXPECT_EQ(oldL.refDistanceE.id2E, 1);
  EXPECT_FLOAT_EQ(oldL.offsetE.yE, -2.0f);
  // A node registry becomes its left/right id pairs.
  ebs_IntAssoc registryL;
  registryL.add("LeftEye", 7);
  registryL.add("RightEye", 8);
  registryL.add("Nose", 9);
  registryL.add("MouthLeft", 10);
  registryL.add("MouthRight", 11);
  vlf_PatchImageTrafo namedL = trafoL;
  namedL.nodeIdMapE.assign(registryL);
  // The conversion happens in the round trip; the transform being written still holds the registry
  // itself.
  const vlf_PatchImageTrafo pairsL =
      tarselValueRead<vlf_PatchImageTrafo>(tarselObjectBytes(namedL, esm_IO_ASCII), esm_IO_ASCII);
  ASSERT_FALSE(pairsL.nodeIdMapE.empty());
  const ebs_IntArr& mapL = static_cast<const ebs_IntArr&>(*pairsL.nodeIdMapE.ptrE);
  // Five names give four ids, as the nose belongs to no pair. The check also guards the indexing
  // that follows.
  ASSERT_EQ(mapL.sizeE, 4);
  // The sums 7 + 8 and 10 + 11 fix the order of the pairs, eyes before mouth, but leave open which
  // side comes first within a pair. Together with the difference of 1, the first pair can only be
  // 7 and 8.
  EXPECT_EQ(mapL[0] + mapL[1], 15);
  EXPECT_EQ(mapL[2] + mapL[3], 21);
  EXPECT_EQ(std::abs(mapL[0] - mapL[1]), 1);
}
