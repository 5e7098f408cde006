#include "demo/face/facemodel/facemodel_template.h"

#include "tarsel_legacy/modules/detector/vde_pose.h"

namespace {

// The pose model's nodes (processing/testdata/pose13.txt) about the middle
// of its eyes: eye distance 2, x to the right, y down, z away from the
// viewer; the nose tip (9) and the middle of the mouth (11) where the drawn
// face has them (the pose model has the nose 0.15 lower, the mouth 0.1
// higher).
struct FmTemplateNode {
  int32 id;
  float x, y, z;
};
constexpr FmTemplateNode fmTemplateNodes[13] = {
    {0, -1.0f, 0.0f, 0.0f},          {1, 1.0f, 0.0f, 0.0f},
    {2, -1.9f, -0.329571f, 0.748377f}, {3, 1.9f, -0.329571f, 0.748377f},
    {4, 0.0f, 1.350429f, -0.801623f},  {5, -0.33f, 1.270429f, -0.681623f},
    {6, 0.33f, 1.270429f, -0.681623f}, {9, 0.0f, 1.0f, -1.062333f},
    {10, 0.0f, 0.020429f, -0.351623f}, {11, 0.0f, 2.0f, -0.581623f},
    {12, 0.0f, 2.820429f, -0.501623f}, {13, 0.0f, -1.029571f, -0.281623f},
    {45, 0.6f, 1.170429f, -0.421623f}};

}  // namespace

egp_SpatialGraph facemodelFaceTemplate(float scaleA) {
  // The eyes' middle onto (12, 9.5), the eye distance of 2 onto the drawn 9
  // pixels.
  const float kL = 4.5f * scaleA;
  egp_SpatialGraph graphL;
  for (const FmTemplateNode& nL : fmTemplateNodes) {
    vde_appendNode(graphL, nL.id,
                   ets_Float3DVec(scaleA * 12.0f + kL * nL.x, scaleA * 9.5f + kL * nL.y, kL * nL.z));
  }
  return graphL;
}
