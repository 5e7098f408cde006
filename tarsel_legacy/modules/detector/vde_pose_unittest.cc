/*
 * Exercises the pose helpers with round trips and hand-made geometry whose answers are known
 * beforehand. Angles go to a matrix and back, with degenerate tilts and pans, unknown conventions
 * and short vectors tried separately. For the scaled-orthographic fit, points are moved by a
 * chosen scale, rotation and shift, their depth is dropped, and the fit must give the chosen
 * values back. The graph form is checked for pairing by id, and the last test checks the precision
 * of the centres on large coordinates.
 */
#include "tarsel_legacy/modules/detector/vde_pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// A tolerance of 0 demands exact equality, which the window centre test relies on.
void poseTestNear(const ets_Float3DVec& gotA, float xA, float yA, float zA, float tolA) {
  EXPECT_NEAR(gotA.xE, xA, tolA);
  EXPECT_NEAR(gotA.yE, yA, tolA);
  EXPECT_NEAR(gotA.zE, zA, tolA);
}

ets_FloatVec poseTestVec(std::initializer_list<float> valuesA) {
  return tarselArrayOf<ets_FloatVec>(valuesA);
}

}  // namespace

TEST(VdePoseTest, AnglesRoundTripInBothConventions) {
  for (vde_EulerConvention c : {vde_EULER_ROLL_PAN_TILT, vde_EULER_ROLL_TILT_PAN}) {
    // The same convention must be used both ways, since the two multiply the pan and tilt
    // rotations in opposite order. These angles are far from ±90, so none is scaled on the way.
    poseTestNear(vde_poseVec(vde_poseMat(ets_Float3DVec(10, -20, 30), c), c), 10, -20, 30, 1e-3f);
    poseTestNear(vde_poseVec(ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1), c), 0, 0, 0, 1e-6f);
    // The scale comes back through the determinant: twice the identity has determinant 8, and its
    // cube root is 2.
    const ets_FloatVec rigidL = vde_rigidVec(vde_rigidMat(poseTestVec({0, 0, 0, 2}), c), c);
    ASSERT_EQ(rigidL.size(), 4);
    EXPECT_NEAR(rigidL[0], 0, 1e-5f);
    EXPECT_NEAR(rigidL[2], 0, 1e-5f);
    EXPECT_NEAR(rigidL[3], 2, 1e-5f);
  }
  const ets_Float3DMat twiceL = vde_rigidMat(poseTestVec({0, 0, 0, 2}), vde_EULER_ROLL_PAN_TILT);
  // Exact comparison is possible because the sine and cosine of 0 are exactly 0 and 1.
  EXPECT_TRUE(twiceL == ets_Float3DMat(2, 0, 0, 0, 2, 0, 0, 0, 2));
}

TEST(VdePoseTest, DegenerateAnglesAreMovedAside) {
  // Pan 90 is used as 89.991; tilt 120 (negative cosine) as 119.988.
  const ets_Float3DMat panL = vde_poseMat(ets_Float3DVec(0, 90, 0), vde_EULER_ROLL_PAN_TILT);
  // With tilt and roll 0 only the pan rotation is left, so a31E is the sine of the pan and a33E
  // its cosine. The cosine is about 1.57e-4 here, where an unmoved 90 would give practically 0.
  EXPECT_NEAR(panL.a31E, std::sin(89.991 * 0.017453292519943295), 1e-7);
  EXPECT_NEAR(panL.a33E, std::cos(89.991 * 0.017453292519943295), 1e-7);
  // The tilt test looks at the signed cosine, so 120 with its cosine of -0.5 is moved although it
  // is nowhere near 90. The cosine changes by about 1.8e-4, far more than the tolerance of 1e-7.
  const ets_Float3DMat tiltL = vde_poseMat(ets_Float3DVec(120, 0, 0), vde_EULER_ROLL_TILT_PAN);
  EXPECT_NEAR(tiltL.a32E, -std::sin(119.988 * 0.017453292519943295), 1e-7);
  EXPECT_NEAR(tiltL.a22E, std::cos(119.988 * 0.017453292519943295), 1e-7);
}

TEST(VdePoseTest, RefusesUnknownConventionsAndShortVectors) {
  // The enum has int32 as its fixed underlying type, so casting a value that is no enumerator is
  // well defined.
  const auto convL = static_cast<vde_EulerConvention>(2);
  for (const std::string& textL : {
           tarselThrownText<ert_Error>([&] { vde_poseMat(ets_Float3DVec(), convL); }),
           tarselThrownText<ert_Error>([&] { vde_poseVec(ets_Float3DMat(), convL); }),
           tarselThrownText<ert_Error>([&] { vde_rigidVec(ets_Float3DMat(), convL); }),
           tarselThrownText<ert_Error>([&] { vde_rigidMat(poseTestVec({0, 0, 0, 1}), convL); }),
       }) {
    EXPECT_NE(textL.find(":\nunhandled convention '2'"), std::string::npos) << textL;
  }
  // Both arguments are wrong here, and the message must name the size: the length is checked
  // before the convention.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              vde_rigidMat(poseTestVec({0, 0, 0}), convL);
            }).find("rigidVecA.size() < 4"),
            std::string::npos);
}

TEST(VdePoseTest, CenterOfUlsHalvesThePatchByShift) {
  // 25 >> 1 and 24 >> 1 are both 12, so x is 10 + 2 · 12 = 34 and y is 20 + 2 · 12 = 44; the scale
  // passes through.
  poseTestNear(vde_centerOfUls(ets_Float3DVec(10, 20, 2), 25, 24), 34, 44, 2, 0);
  // The shift rounds down, so -3 >> 1 is -2, whereas the division -3 / 2 would give -1.
  poseTestNear(vde_centerOfUls(ets_Float3DVec(0, 0, 1), -3, 0), -2, 0, 1, 0);
  const ets_FloatVec vecL = vde_poseFloatVec(ets_Float3DVec(1, 2, 3));
  ASSERT_EQ(vecL.size(), 3);
  EXPECT_EQ(vecL[2], 3.0f);
}

TEST(VdePoseTest, NodeDistanceAndInverse) {
  egp_SpatialGraph graphL;
  // The depths 7 and -2 are there to be ignored: in x and y the first two points are 3 and 4
  // apart, which gives 5, while a 3D distance would be about 10.3.
  const float pointsL[3][3] = {{0, 0, 7}, {3, 4, -2}, {1, 1, 0}};
  for (int32 i = 0; i < 3; ++i) {
    egp_SpatialNode& nodeL = static_cast<egp_SpatialNode&>(*graphL.addNode());
    nodeL.idE = 10 + i;
    nodeL.positionE = ets_Float3DVec(pointsL[i][0], pointsL[i][1], pointsL[i][2]);
  }
  EXPECT_FLOAT_EQ(vde_nodeDistance(graphL, 10, 11), 5.0f);
  EXPECT_EQ(vde_nodeDistance(graphL, 10, 99), -1.0f);
  // Powers of two have exact reciprocals, so the inverse can be compared without a tolerance.
  EXPECT_TRUE(vde_inverse(ets_Float3DMat(2, 0, 0, 0, 4, 0, 0, 0, 8)) ==
              ets_Float3DMat(0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f));
  // The second row is twice the first, so the determinant is 4 - 4 + 0, exactly 0 even in float.
  EXPECT_TRUE(vde_inverse(ets_Float3DMat(1, 2, 3, 2, 4, 6, 0, 0, 1)) == ets_Float3DMat());
}

TEST(VdePoseTest, RigidAltRecoversScaleRotationAndShift) {
  const ets_Float3DMat rotL = vde_poseMat(ets_Float3DVec(10, -25, 40), vde_EULER_ROLL_PAN_TILT);
  const float pointsL[6][3] = {{0, 0, 0}, {10, 0, 3}, {0, 12, -4}, {5, 5, 8}, {-7, 3, 1},
                               {2, -9, -6}};
  for (bool planarL : {false, true}) {
    ege_Cluster3D srcL;
    ege_Cluster2D dstL;
    for (const auto& p : pointsL) {
      // The flat variant puts all points at depth 5, which leaves no depth once the centre is
      // taken away.
      const ets_Float3DVec vL(p[0], p[1], planarL ? 5.0f : p[2]);
      // Scale 2, then the shift (30, -12); appending only x and y below is the orthographic
      // projection.
      const ets_Float3DVec wL = rotL * vL * 2.0f + ets_Float3DVec(30, -12, 0);
      srcL.append(vL);
      dstL.append(ets_Float2DVec(wL.xE, wL.yE));
    }
    const ets_Float3DAlt altL = vde_rigidAlt(srcL, dstL);
    const ets_Float3DMat& m = altL.matE;
    // A proper rotation times the scale: orthogonal rows of one length s,
    // det = s^3 (a flat model only sees the rows' x and y parts, so its
    // scale is smaller).
    const float sL = std::sqrt(m.row0() * m.row0());
    // The product of two vectors is their dot product, so 0 means that the rows are perpendicular.
    EXPECT_NEAR(m.row0() * m.row1(), 0.0f, 1e-4f) << planarL;
    EXPECT_NEAR(std::sqrt(m.row1() * m.row1()), sL, 1e-4f) << planarL;
    // The sign matters as well: a mirrored solution would pass the row checks but give -s^3.
    EXPECT_NEAR(m.det(), sL * sL * sL, 1e-3f) << planarL;
    // The flat set does not determine the original scale, so only the solid one can be compared
    // with 2 · rotL.
    if (planarL) continue;
    const float gotL[9] = {m.a11E, m.a12E, m.a13E, m.a21E, m.a22E, m.a23E, m.a31E, m.a32E, m.a33E};
    const float wantL[9] = {rotL.a11E, rotL.a12E, rotL.a13E, rotL.a21E, rotL.a22E,
                            rotL.a23E, rotL.a31E, rotL.a32E, rotL.a33E};
    // This includes the third row, for which the image points hold no data; it has to follow from
    // the first two rows.
    for (int32 i = 0; i < 9; ++i) EXPECT_NEAR(gotL[i], 2.0f * wantL[i], 1e-4f) << i;
    EXPECT_NEAR(altL.vecE.xE, 30.0f, 1e-3f);
    EXPECT_NEAR(altL.vecE.yE, -12.0f, 1e-3f);
  }
  ege_Cluster3D emptyL;
  ege_Cluster2D oneL;
  // Two empty clusters have equal sizes, so they pass the size check and reach the one for
  // emptiness.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { vde_rigidAlt(emptyL, ege_Cluster2D()); })
                .find("clusters are empty"),
            std::string::npos);
  oneL.append(ets_Float2DVec(1, 2));
  // With 0 points against 1 the mismatch is reported, although the source is empty too.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { vde_rigidAlt(emptyL, oneL); })
                .find("cluster-sizes differ"),
            std::string::npos);
}

TEST(VdePoseTest, RigidAltOfGraphsPairsNodesById) {
  // The image graph lists the nodes in another order, lacks id 3 and holds
  // an extra id 9; the model's negative id is skipped.
  egp_SpatialGraph modelL, imageL;
  // Each row is id, x, y, z. Rows 0 to 5 stand at the index equal to their id, which the lookup by
  // idL below depends on.
  const float modelPointsL[7][4] = {{0, 0, 0, 0},  {1, 10, 0, 3}, {2, 0, 12, -4}, {3, 5, 5, 8},
                                    {4, -7, 3, 1}, {5, 2, -9, -6}, {-1, 50, 50, 50}};
  for (const auto& p : modelPointsL) {
    egp_SpatialNode& nodeL = static_cast<egp_SpatialNode&>(*modelL.addNode());
    nodeL.idE = static_cast<int32>(p[0]);
    nodeL.positionE = ets_Float3DVec(p[1], p[2], p[3]);
  }
  for (int32 idL : {9, 5, 2, 0, 4, 1}) {
    egp_SpatialNode& nodeL = static_cast<egp_SpatialNode&>(*imageL.addNode());
    nodeL.idE = idL;
    // Id 9 has no model row. Its point lands at (304, 296), far enough out to spoil the fit if it
    // were paired with anything.
    const ets_Float3DVec vL = idL == 9 ? ets_Float3DVec(99, 99, 0)
                                       : ets_Float3DVec(modelPointsL[idL][1], modelPointsL[idL][2],
                                                        modelPointsL[idL][3]);
    // A pure scale of 3 and shift of (7, -1), without rotation: id 5 at (2, -9) goes to (13, -28).
    // Five pairs remain for the fit, ids 0, 1, 2, 4 and 5.
    nodeL.positionE = ets_Float3DVec(vL.xE * 3 + 7, vL.yE * 3 - 1, 0);
  }
  const ets_Float3DAlt altL = vde_rigidAltOfGraphs(modelL, imageL);
  EXPECT_NEAR(altL.matE.a11E, 3.0f, 1e-3f);
  EXPECT_NEAR(altL.matE.a22E, 3.0f, 1e-3f);
  EXPECT_NEAR(altL.vecE.xE, 7.0f, 1e-3f);
  EXPECT_NEAR(altL.vecE.yE, -1.0f, 1e-3f);
}

TEST(VdePoseTest, RigidAltMapsTheModelCentreOntoTheImageCentre) {
  // Many points far from the origin: centres formed by plain float sums
  // drift by several thousandths here.
  const ets_Float3DMat rotL = vde_poseMat(ets_Float3DVec(10, -25, 40), vde_EULER_ROLL_PAN_TILT);
  ege_Cluster3D srcL;
  ege_Cluster2D dstL;
  // The x values alone sum to about 12 million, where neighbouring floats are 1 apart, so a plain
  // float sum would lose the fractions. The three periods have no common factor, so no point
  // repeats within the 4000.
  for (int32 i = 0; i < 4000; ++i) {
    const ets_Float3DVec vL(3000.0f + (i % 63) * 0.37f, -2000.0f + (i % 41) * 0.53f,
                            (i % 29) * 0.71f);
    const ets_Float3DVec wL = rotL * vL + ets_Float3DVec(30, -12, 0);
    srcL.append(vL);
    dstL.append(ets_Float2DVec(wL.xE, wL.yE));
  }
  const ets_Float3DAlt altL = vde_rigidAlt(srcL, dstL);
  // The least-squares shift is the image centre minus the matrix times the model centre, so the
  // mapped centre must meet the image centre.
  const ets_Float3DVec centreL = altL.matE * srcL.center() + altL.vecE;
  EXPECT_NEAR(centreL.xE, dstL.center().xE, 1e-3f);
  EXPECT_NEAR(centreL.yE, dstL.center().yE, 1e-3f);
}
