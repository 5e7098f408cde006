// The module that estimates the 3D pose of a face from its 2D landmark
// graph: for every reference triangle whose corners were found it solves
// the scaled rotation carrying the triangle onto the image in closed form,
// checks it against the other landmarks and keeps the best candidate or a
// weighted mean of the good ones; without any, a least-squares fit over all
// nodes. The result is the principal matrix of the output graph.
#ifndef TARSEL_PROCESSING_EPI_POSEEST_H_
#define TARSEL_PROCESSING_EPI_POSEEST_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_flags32.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

struct epi_PosEstCnv {
  // Rows u1 = e1 / |e1|, u2 = e2 − (u1 · e2) u1 normalised, u3 = u1 × u2:
  // the frame in which the triangle spanned by the edges lies in the x-y
  // plane. Collinear edges throw.
  static void computeFrontalMatrix(ets_Float3DMat& matA, const ets_Float3DVec& e1A,
                                   const ets_Float3DVec& e2A);
};

class epi_PoseEst : public epi_Module {
 public:
  epi_PoseEst() = default;
  epi_PoseEst(const epi_PoseEst& estA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(estA));
  }
  ~epi_PoseEst() override = default;

  // Pose estimators only; the module fields and the persisted fields.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 2.02, the labelled fields, the end line.
  // Reads the older forms: "trafo threshold" below 2.02, the older
  // reference form up to 2.00.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Loads a file-referenced graph and keeps it inline.
  void collectivate() override;
  void free() override;
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The record "epi_PoseEst" (0xB014).
  static const ebs_ClassId& staticClassId();

  epi_DCRID inGraphIdE = epi_MAIN_SPATIAL_GRAPH;
  epi_DCRID outGraphIdE = epi_MAIN_SPATIAL_GRAPH;
  ebs_Flags32 selectGroupMaskE = 0xFFFFFFFFu;
  ebs_Flags32 evaluationGroupMaskE = 0xFFFFFFFFu;
  epi_PoseEstMode poseEstModeE = epi_LINEAR_RANSAC;
  // An egp_SpatialGraph with the 3D reference shape.
  mutable ebs_ObjectFRef refGraphE;
  // Reference node indices (i, j, k).
  ets_Int3DVecArr triangleArrE;
  float maxAvgNodeDevE = 0.0f;

 private:
  const egp_SpatialGraph& referenceGraph() const;
  void linearRansacInit(const egp_SpatialGraph& refA) const;
  // Whether a candidate was found.
  bool linearRansac(egp_SpatialGraph& graphA) const;
  void fitAllNodes(const egp_SpatialGraph& refA, egp_SpatialGraph& graphA) const;
  // The RMS distance of the predicted nodes; FLT_MAX when none counts.
  float candidateError(const ets_Float3DMat& matA, int32 cornerA,
                       const ets_Float2DVec& originA) const;

  mutable bool initialisedE = false;
  mutable std::vector<ets_Float3DMat> frontalE;
  mutable std::vector<ets_Float2DVec> edgeAE;
  mutable std::vector<ets_Float2DVec> edgeBE;
  mutable std::vector<int32> nodeMapE;
  // Per reference node: its 3D position, the (x, y) of its input node, and
  // whether that node is in the select mask, respectively in both masks.
  mutable std::vector<ets_Float3DVec> refPosE;
  mutable std::vector<ets_Float2DVec> inPosE;
  mutable std::vector<uint8> selectedE;
  mutable std::vector<uint8> evaluatedE;
};

#endif  // TARSEL_PROCESSING_EPI_POSEEST_H_
