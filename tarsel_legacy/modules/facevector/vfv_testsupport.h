// Tests only: cue records, a 3D reference face with its eye, nose and
// mouth nodes, and a face drawn onto an image at a known graph.
#ifndef TARSEL_FACEVECTOR_VFV_TESTSUPPORT_H_
#define TARSEL_FACEVECTOR_VFV_TESTSUPPORT_H_

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/facefinder/vfr_creatortestsupport.h"
#include "tarsel_legacy/modules/facevector/vfv_cueinfolist.h"

// A frontal cue at (xA, yA, zA) facing the camera.
inline vfv_CueInfo vfvTestCue(float xA, float yA, float zA, int32 levelsA, int32 spinA,
                              float radiusA = 4.0f) {
  vfv_CueInfo infoL;
  infoL.positionE = ets_Float3DVec(xA, yA, zA);
  infoL.surfaceE = ets_Float3DVec(0.0f, 0.0f, -1.0f);
  infoL.kAbsE = 0.8f;
  infoL.factorE = 0.7f;
  infoL.sigmaE = 2.0f;
  infoL.radiusE = radiusA;
  infoL.levelsE = levelsA;
  infoL.spinE = spinA;
  infoL.precisionE = 20.0f;
  return infoL;
}

// Cues on the left half of a face 20 units wide (the mirrors fill the
// right half), in reference units.
inline vfv_CueInfoList vfvTestModel(int32 levelsA, int32 spinA, float radiusA = 4.0f) {
  vfv_CueInfoList listL;
  listL.append(vfvTestCue(-5.0f, -2.5f, 0.0f, levelsA, spinA, radiusA));
  listL.append(vfvTestCue(-3.0f, 6.0f, -2.0f, levelsA, spinA, radiusA));
  listL.append(vfvTestCue(-1.5f, 2.0f, -4.0f, levelsA, spinA, radiusA));
  return listL;
}

// The reference face: eyes (ids 0, 1) 20 units apart, nose 2 and mouth
// corners 3, 4, as vfrTestFaceGraph lays them out with half 10, with depth.
inline egp_SpatialGraph vfvTestReference() {
  egp_SpatialGraph graphL = vfrTestFaceGraph(0.0f, 0.0f, 10.0f);
  const float depthL[5] = {0.0f, 0.0f, -6.0f, -1.0f, -1.0f};
  for (int32 i = 0; i < graphL.size(); ++i) graphL.position(i).zE = depthL[i];
  return graphL;
}

#endif  // TARSEL_FACEVECTOR_VFV_TESTSUPPORT_H_
