// The landmark graph every face model of facemodel places: the 13 nodes of
// the toolkit's graph (the pose model's layout, node ids 0 to 6, 9 to 13 and
// 45; the eyes are 0 and 1) on the synthetic face of scripts/synthfaces.py,
// so that detectors, landmark detectors, trackers and the pose estimation
// all number the nodes alike.
#ifndef DEMO_FACE_FACEMODEL_FACEMODEL_TEMPLATE_H_
#define DEMO_FACE_FACEMODEL_FACEMODEL_TEMPLATE_H_

#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"

// The 13 nodes in the 24 × 24 box of the drawn face scaled by |scaleA| (the
// eyes at |scaleA| · (7.5, 9.5) and |scaleA| · (16.5, 9.5)), with the pose
// model's depth at the same scale (0 at the eyes).
egp_SpatialGraph facemodelFaceTemplate(float scaleA);

#endif  // DEMO_FACE_FACEMODEL_FACEMODEL_TEMPLATE_H_
