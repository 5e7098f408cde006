/*
 * Tests the shape map on a small synthetic model whose correct answers can be computed directly.
 * Helpers build an orthonormal basis around a five-node mean, turn two of its vectors into eigen
 * rows, and generate layouts from chosen coefficients, rotation and shift. The tests map such
 * layouts and compare the result node by node with a second generated layout. Further checks cover
 * serialisation, refusal of inconsistent models, and creation and assignment through the base
 * class.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_eigenshapemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/scanfeature/vpf_startup.h"

namespace {

// Eyes 0 and 1, mouth centre 45, the outer pair 240 and 241: centred.
const std::vector<std::pair<int32, ets_Float2DVec>> eigenShapeLayoutE = {
    {0, {-10, -8}}, {1, {10, -8}}, {45, {0, 8}}, {240, {-6, 4}}, {241, {6, 4}}};

// Nodes are added in list order, so graph index i corresponds to pair i; the comparison helper
// relies on this.
egp_SpatialGraph eigenShapeGraph(const std::vector<std::pair<int32, ets_Float2DVec>>& nodesA) {
  egp_SpatialGraph graphL;
  for (const auto& nodeL : nodesA) {
    egp_SpatialNode& newL = static_cast<egp_SpatialNode&>(*graphL.addNode());
    newL.idE = nodeL.first;
    newL.positionE = ets_Float3DVec(nodeL.second);
  }
  return graphL;
}

// Removes from |vA| its components along the rows of |basisA| (orthonormal)
// and normalises it.
std::vector<double> eigenShapeOrthonormal(std::vector<double> vA,
                                          const std::vector<std::vector<double>>& basisA) {
  // Each projection is taken from the already reduced vector and removed before the next row is
  // used. The input must have a part outside the span of the basis, otherwise the norm used as
  // divisor below is zero or mere rounding noise.
  for (const auto& bL : basisA) {
    double dotL = 0;
    for (size_t k = 0; k < vA.size(); ++k) dotL += vA[k] * bL[k];
    for (size_t k = 0; k < vA.size(); ++k) vA[k] -= dotL * bL[k];
  }
  double normL = 0;
  for (double x : vA) normL += x * x;
  for (double& x : vA) x /= std::sqrt(normL);
  return vA;
}

// The model: the mean layout, its scale mode and one deformation that moves
// the eyes apart and the mouth down, orthogonal to translation, rotation
// and scale at the mean.
vpf_EigenShapeMap eigenShapeModel(int32 subDimA) {
  // perpL is the mean turned by 90 degrees, (x, y) to (-y, x), which is the direction every node
  // takes in a small rotation about the origin. Node 0 at (-10, -8) contributes (8, -10).
  std::vector<double> avgL, perpL;
  for (const auto& nodeL : eigenShapeLayoutE) {
    avgL.push_back(nodeL.second.xE);
    avgL.push_back(nodeL.second.yE);
    perpL.push_back(-nodeL.second.yE);
    perpL.push_back(nodeL.second.xE);
  }
  // The order matters, because each vector is cleared only of those before it: x shift, y shift,
  // rotation, scale, then the deformation. The first three serve only to keep the deformation free
  // of rigid motion and do not enter the model.
  std::vector<std::vector<double>> basisL;
  basisL.push_back(eigenShapeOrthonormal({1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, basisL));
  basisL.push_back(eigenShapeOrthonormal({0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, basisL));
  basisL.push_back(eigenShapeOrthonormal(perpL, basisL));
  basisL.push_back(eigenShapeOrthonormal(avgL, basisL));
  basisL.push_back(eigenShapeOrthonormal({-1, 0, 1, 0, 0, 1, -0.5, 0.2, 0.5, 0.2}, basisL));

  vpf_EigenShapeMap mapL;
  mapL.refGraphE = eigenShapeGraph(eigenShapeLayoutE);
  mapL.avgE.size(10);
  // Width comes first: 10 columns, one per coordinate, and 2 rows, one per mode.
  mapL.eigenMatE.size(10, 2);
  for (int32 k = 0; k < 10; ++k) {
    mapL.avgE[k] = static_cast<float>(avgL[k]);
    mapL.eigenMatE[0][k] = static_cast<float>(basisL[3][k]);
    mapL.eigenMatE[1][k] = static_cast<float>(basisL[4][k]);
  }
  mapL.subDimE = subDimA;
  return mapL;
}

// avg + c0 · row 0 + c1 · row 1, rotated by |angleA| and moved by |shiftA|,
// as (id, position) pairs.
std::vector<std::pair<int32, ets_Float2DVec>> eigenShapeLayout(const vpf_EigenShapeMap& mapA,
                                                               float c0A, float c1A,
                                                               float angleA,
                                                               ets_Float2DVec shiftA) {
  // The modes are added in the model's own frame, and only then is the result rotated and shifted.
  // Row 0 is the mean divided by its length, about 22.3, so a c0A of 3 enlarges the mean by
  // roughly 13 percent.
  std::vector<std::pair<int32, ets_Float2DVec>> nodesL;
  const float cL = std::cos(angleA), sL = std::sin(angleA);
  for (int32 i = 0; i < 5; ++i) {
    const float xL = mapA.avgE[2 * i] + c0A * mapA.eigenMatE[0][2 * i] +
                     c1A * mapA.eigenMatE[1][2 * i];
    const float yL = mapA.avgE[2 * i + 1] + c0A * mapA.eigenMatE[0][2 * i + 1] +
                     c1A * mapA.eigenMatE[1][2 * i + 1];
    nodesL.push_back({eigenShapeLayoutE[i].first,
                      {cL * xL - sL * yL + shiftA.xE, sL * xL + cL * yL + shiftA.yE}});
  }
  return nodesL;
}

void expectEigenShapeLayout(const egp_SpatialGraph& graphA,
                            const std::vector<std::pair<int32, ets_Float2DVec>>& nodesA) {
  // A fatal failure here leaves the helper before nodesA could be indexed past its end.
  ASSERT_EQ(graphA.size(), static_cast<int32>(nodesA.size()));
  for (int32 i = 0; i < graphA.size(); ++i) {
    EXPECT_EQ(graphA.spatialNode(i).idE, nodesA[i].first);
    EXPECT_NEAR(graphA.position(i).xE, nodesA[i].second.xE, 1e-3) << "node " << i;
    EXPECT_NEAR(graphA.position(i).yE, nodesA[i].second.yE, 1e-3) << "node " << i;
  }
}

}  // namespace

// Each case mixes both modes with known coefficients and expects the same frame and c0 back, with
// c1 either intact or zero. For subDim 1, the input coefficients 3 and 4 must return as 3 and 0.
TEST(VpfEigenShapeMapTest, ProjectsOntoTheKeptComponents) {
  struct Case {
    int32 subDim;
    float c0, c1, angle;
    ets_Float2DVec shift;
    float keptC1;  // the second coefficient that survives
  };
  const Case casesL[] = {
      {2, 3, 4, 0, {0, 0}, 4},
      {-1, 3, -4, 0.35f, {30, 10}, -4},  // all kept, in another frame
      {0, -2, 5, 0, {0, 0}, 5},
      {1, 3, 4, 0, {0, 0}, 0},  // only the first component survives
      {1, 2, -5, -0.5f, {-7, 12}, 0},
      {3, -3, 2, 0.1f, {4, -6}, 2},  // more than the rows: all kept
  };
  for (const Case& c : casesL) {
    const vpf_EigenShapeMap mapL = eigenShapeModel(c.subDim);
    const egp_SpatialGraph inL =
        eigenShapeGraph(eigenShapeLayout(mapL, c.c0, c.c1, c.angle, c.shift));
    egp_SpatialGraph outL;
    mapL.map(inL, outL);
    expectEigenShapeLayout(outL, eigenShapeLayout(mapL, c.c0, c.keptC1, c.angle, c.shift));
  }
}

// The input ids arrive as 241, 99, 0, 240, 1. The output must hold the five reference nodes in
// reference order, with 45 filled in and 99 gone. With both coefficients zero, the known nodes fit
// the mean exactly, so the position of the absent mouth is fully determined.
TEST(VpfEigenShapeMapTest, CompletesMissingNodesAndDropsUnknownOnes) {
  const vpf_EigenShapeMap mapL = eigenShapeModel(-1);
  // The mean in another frame without the mouth and with a node the
  // reference lacks, in another order.
  const auto fullL = eigenShapeLayout(mapL, 0, 0, 0.2f, {50, 40});
  const egp_SpatialGraph inL =
      eigenShapeGraph({fullL[4], {99, {0, 0}}, fullL[0], fullL[3], fullL[1]});
  egp_SpatialGraph outL;
  // The base-class reference selects the inherited map overload, which is visible only through the
  // using declaration in the class.
  const egp_Graph& asGraphL = inL;
  mapL.map(asGraphL, outL);
  expectEigenShapeLayout(outL, fullL);
}

TEST(VpfEigenShapeMapTest, RoundTripsAndRefusesInconsistentModels) {
  const vpf_EigenShapeMap mapL = eigenShapeModel(1);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(mapL, typeL);
    const vpf_EigenShapeMap readL = tarselValueRead<vpf_EigenShapeMap>(bytesL, typeL);
    // Bytes are compared because operator== looks at the class alone and would miss a wrong field.
    EXPECT_EQ(tarselObjectBytes(readL, typeL), bytesL);
  }
  const std::string textL = tarselObjectBytes(mapL, esm_IO_ASCII);
  EXPECT_NE(textL.find("\navg =       "), std::string::npos) << textL;
  EXPECT_NE(textL.find("\nsub dim =   1\n"), std::string::npos) << textL;

  // The reference graph still has five nodes, so 8 values cover only four of them.
  vpf_EigenShapeMap shortAvgL = eigenShapeModel(1);
  shortAvgL.avgE.size(8);
  vpf_EigenShapeMap shortRowL = eigenShapeModel(1);
  shortRowL.eigenMatE[0].size(9);  // the matrix reader refuses ragged rows
  shortRowL.eigenMatE[1].size(9);
  vpf_EigenShapeMap emptyL;
  emptyL.refGraphE = eigenShapeGraph(eigenShapeLayoutE);
  const vpf_EigenShapeMap* badMapsL[] = {&shortAvgL, &shortRowL, &emptyL};
  for (const vpf_EigenShapeMap* badL : badMapsL) {
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      // Its sub dimension of 2 differs from that of every bad map, so a partly applied read would
      // show in the byte comparison below.
      vpf_EigenShapeMap keptL = eigenShapeModel(2);
      const std::string errorL = tarselThrownText<ert_Error>(
          [&] { tarselReadValue(keptL, tarselObjectBytes(*badL, typeL), typeL); });
      EXPECT_NE(errorL.find("inconsistent shape model"), std::string::npos) << errorL;
      EXPECT_EQ(tarselObjectBytes(keptL, typeL), tarselObjectBytes(eigenShapeModel(2), typeL));
    }
    // These models were built by setting fields directly, so map has to detect the mismatch
    // without help from read.
    egp_SpatialGraph outL;
    EXPECT_NE(tarselThrownText<ert_Error>([&] { badL->map(mapL.refGraphE, outL); })
                  .find("inconsistent shape model"),
              std::string::npos);
  }

  // A sub dimension beyond the rows is read as it stands.
  const std::string bigSubDimL = tarselObjectBytes(eigenShapeModel(3), esm_IO_ASCII);
  EXPECT_EQ(tarselValueRead<vpf_EigenShapeMap>(bigSubDimL, esm_IO_ASCII).subDimE, 3);

  // Created by class id; assignment accepts only this class. Two maps
  // compare equal by their class alone.
  ebs_Object* createdL = vpf_create(0x41C016);
  ASSERT_NE(createdL, nullptr);
  EXPECT_EQ(createdL->classId().id(), 0x41C016u);
  *createdL = mapL;
  // The assignment went through an ebs_Object reference, so matching text shows that virtual
  // dispatch reached the full field copy.
  EXPECT_EQ(tarselObjectBytes(*createdL, esm_IO_ASCII), textL);
  // The sub dimensions are 1 and 2, yet the maps count as equal.
  EXPECT_TRUE(*createdL == eigenShapeModel(2));
  EXPECT_FALSE(*createdL == mapL.refGraphE);
  delete createdL;
  vpf_EigenShapeMap targetL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { targetL = static_cast<const ebs_Object&>(
                                                  mapL.refGraphE); }),
            "(nothing thrown)");
}
