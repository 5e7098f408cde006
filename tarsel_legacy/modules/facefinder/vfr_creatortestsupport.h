// Tests only: a drawn face (grey texture with dark eyes, nose and mouth)
// with its landmark graph, and graphs from tables of nodes.
#ifndef TARSEL_FACEFINDER_VFR_CREATORTESTSUPPORT_H_
#define TARSEL_FACEFINDER_VFR_CREATORTESTSUPPORT_H_

#include <cmath>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/processing/epi_commondcr.h"

// The Euclidean norm, in double precision.
inline float vfrTestNorm(const ets_FloatVec& vecA) {
  double sumL = 0.0;
  for (int32 i = 0; i < vecA.size(); ++i) sumL += static_cast<double>(vecA[i]) * vecA[i];
  return static_cast<float>(std::sqrt(sumL));
}

struct VfrTestNode {
  int32 id;
  float x;
  float y;
  uint32 groups = 0;
};

inline egp_SpatialGraph vfrTestGraph(const std::vector<VfrTestNode>& nodesA) {
  egp_SpatialGraph graphL;
  for (const VfrTestNode& n : nodesA) {
    vde_appendNode(graphL, n.id, ets_Float3DVec(n.x, n.y, 0.0f));
    graphL.node(graphL.size() - 1)->groupsE = ebs_Flags32(0x80000000u | n.groups);
  }
  return graphL;
}

// The five landmarks of a face (eyes 0 and 1, nose 2, mouth corners 3 and
// 4) centred at (cxA, cyA) with eyes 2 x |halfA| apart; |groupsA| per node.
inline egp_SpatialGraph vfrTestFaceGraph(float cxA, float cyA, float halfA,
                                         const std::vector<uint32>& groupsA = {}) {
  const float rel[5][2] = {{-1.0f, -0.5f}, {1.0f, -0.5f}, {0.0f, 0.4f}, {-0.7f, 1.1f}, {0.7f, 1.1f}};
  std::vector<VfrTestNode> nodesL;
  for (int32 i = 0; i < 5; ++i) {
    const uint32 groupsL = static_cast<size_t>(i) < groupsA.size() ? groupsA[static_cast<size_t>(i)] : 0u;
    nodesL.push_back({i, cxA + halfA * rel[i][0], cyA + halfA * rel[i][1], groupsL});
  }
  return vfrTestGraph(nodesL);
}

// A |sideA| x |sideA| image: a smooth texture with |seedA| in its
// frequencies, and dark blobs at the landmarks of |graphA|.
inline eim_ByteImage vfrTestFaceImage(int32 sideA, const egp_SpatialGraph& graphA, int32 seedA = 0) {
  eim_ByteImage imageL;
  imageL.size(sideA, sideA);
  const float fxL = 0.21f + 0.03f * static_cast<float>(seedA % 5);
  const float fyL = 0.17f + 0.02f * static_cast<float>(seedA % 7);
  for (int32 y = 0; y < sideA; ++y) {
    for (int32 x = 0; x < sideA; ++x) {
      float vL = 128.0f + 40.0f * std::sin(fxL * x) * std::cos(fyL * y) + 20.0f * std::sin(0.05f * (x + 2 * y));
      for (int32 i = 0; i < graphA.size(); ++i) {
        const float dxL = static_cast<float>(x) - graphA.position(i).xE;
        const float dyL = static_cast<float>(y) - graphA.position(i).yE;
        vL -= 70.0f * std::exp(-(dxL * dxL + dyL * dyL) / 30.0f);
      }
      imageL.row(y)[x] = static_cast<uint8>(std::fmin(255.0f, std::fmax(0.0f, vL)));
    }
  }
  return imageL;
}

// A |sideA| x |sideA| image mirror-symmetric about column |cxA|: dark
// blobs at the landmarks of |graphA| (laid out symmetrically) on a texture
// of x − cxA.
inline eim_ByteImage vfrTestSymmetricImage(int32 sideA, float cxA, const egp_SpatialGraph& graphA) {
  eim_ByteImage imageL;
  imageL.size(sideA, sideA);
  for (int32 y = 0; y < sideA; ++y) {
    for (int32 x = 0; x < sideA; ++x) {
      const float uL = static_cast<float>(x) - cxA;
      float vL = 128.0f + 40.0f * std::cos(0.23f * uL) * std::cos(0.19f * y) + 25.0f * std::cos(0.07f * uL * uL / 8.0f + 0.1f * y);
      for (int32 i = 0; i < graphA.size(); ++i) {
        const float dxL = static_cast<float>(x) - graphA.position(i).xE;
        const float dyL = static_cast<float>(y) - graphA.position(i).yE;
        vL -= 70.0f * std::exp(-(dxL * dxL + dyL * dyL) / 30.0f);
      }
      imageL.row(y)[x] = static_cast<uint8>(std::fmin(255.0f, std::fmax(0.0f, vL)));
    }
  }
  return imageL;
}

// An approved carrier with the image, the graph and the image id.
inline epi_CommonDCR vfrTestCarrier(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA,
                                    int32 imageIdA = 7) {
  epi_CommonDCR dcrL;
  dcrL.set(epi_MAIN_BYTE_IMAGE, imageA);
  dcrL.set(epi_MAIN_SPATIAL_GRAPH, graphA);
  dcrL.imageID(imageIdA);
  dcrL.approved(true);
  return dcrL;
}

#endif  // TARSEL_FACEFINDER_VFR_CREATORTESTSUPPORT_H_
