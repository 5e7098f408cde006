// Tests only: a small 3D reference graph of a face (eyes, ids 0 and 1, two
// apart), its image graph at a scale, roll and position, and a synthetic
// face image.
#ifndef TARSEL_PRETEMPLATE_VPT_TESTSUPPORT_H_
#define TARSEL_PRETEMPLATE_VPT_TESTSUPPORT_H_

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

inline constexpr float vptTestModel[5][3] = {
    {-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.6f}, {-0.7f, 1.8f, 0.1f}, {0.7f, 1.8f, 0.1f}};

inline egp_SpatialGraph vptTestReference() {
  egp_SpatialGraph graphL;
  for (int32 i = 0; i < 5; ++i) {
    vde_appendNode(graphL, i, ets_Float3DVec(vptTestModel[i][0], vptTestModel[i][1], vptTestModel[i][2]));
  }
  return graphL;
}

// The reference nodes at |pixelsA| pixels per model unit, rolled by
// |rollA| degrees about the eyes' middle at (|xA|, |yA|).
inline egp_SpatialGraph vptTestFace(float pixelsA, float rollA, float xA, float yA) {
  const double aL = rollA * 0.017453292519943295;
  egp_SpatialGraph graphL;
  for (int32 i = 0; i < 5; ++i) {
    const double mxL = vptTestModel[i][0] * pixelsA;
    const double myL = vptTestModel[i][1] * pixelsA;
    vde_appendNode(graphL, i,
                   ets_Float3DVec(static_cast<float>(xA + std::cos(aL) * mxL - std::sin(aL) * myL),
                                  static_cast<float>(yA + std::sin(aL) * mxL + std::cos(aL) * myL), 0.0f));
  }
  return graphL;
}

inline eim_ByteImage vptTestImage(int32 wA, int32 hA, float xA, float yA, float pixelsA) {
  eim_ByteImage imageL;
  imageL.size(wA, hA);
  for (int32 y = 0; y < hA; ++y) {
    for (int32 x = 0; x < wA; ++x) {
      const double dxL = (x - xA) / (1.6 * pixelsA);
      const double dyL = (y - yA - 0.8 * pixelsA) / (2.2 * pixelsA);
      double vL = 50 + 0.1 * x + (dxL * dxL + dyL * dyL < 1 ? 110 : 0);
      for (int32 eye = -1; eye <= 1; eye += 2) {
        const double exL = x - (xA + eye * pixelsA);
        const double eyL = y - yA;
        if (exL * exL + eyL * eyL < 0.09 * pixelsA * pixelsA) vL -= 90;
      }
      vL += 12 * std::sin(x * 0.37) * std::cos(y * 0.29);
      imageL.dataE[y * wA + x] = static_cast<uint8>(vL < 0 ? 0 : (vL > 255 ? 255 : vL));
    }
  }
  return imageL;
}

// The labels of |labelsA| (label, written width) that |textA| does not
// hold padded to their width at the start of a line and followed by their
// value; |textA| with each of those labels padded one blank wider.
inline std::string vptMisplacedLabels(const std::string& textA,
                                      const std::vector<std::pair<std::string, size_t>>& labelsA,
                                      std::string* widenedA) {
  std::string missingL;
  if (widenedA != nullptr) *widenedA = textA;
  for (const auto& [labelL, widthL] : labelsA) {
    const std::string paddedL = "\n" + labelL + std::string(widthL - labelL.size(), ' ');
    const size_t atL = textA.find(paddedL);
    if (atL == std::string::npos || textA[atL + paddedL.size()] == ' ') {
      missingL += labelL + " ";
      continue;
    }
    if (widenedA != nullptr) widenedA->replace(widenedA->find(paddedL), paddedL.size(), paddedL + " ");
  }
  return missingL;
}

#endif  // TARSEL_PRETEMPLATE_VPT_TESTSUPPORT_H_
