// The converter that fits an affine transform between a carrier item (an
// image, its information, a point cluster or a landmark graph) and a stored
// reference (a rectangle, a graph or a cluster), wraps it between optional
// pre and post transforms, keeps it in the carrier and applies it to a list
// of items: images are warped into a fixed size, graphs, clusters and image
// information are moved.
#ifndef TARSEL_PROCESSING_EPI_ALTCNV_H_
#define TARSEL_PROCESSING_EPI_ALTCNV_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_flags32.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_alttype.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dalt.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class epi_AltCnv : public epi_Module {
 public:
  epi_AltCnv() { approvedOnlyE = false; }
  epi_AltCnv(const epi_AltCnv& cnvA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(cnvA));
  }
  ~epi_AltCnv() override = default;

  // Transform converters only; the module fields and every field.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Equal class ids.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.00, the labelled fields, the pair list up to
  // "end_of_list", width, height and the end line.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Loads a file-referenced destination and keeps it inline.
  void collectivate() override;
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The transform of the last inProcess.
  const ets_Float3DAlt& effectiveAlt() const { return effAltE; }

  // The record "epi_AltCnv" (0xB01D).
  static const ebs_ClassId& staticClassId();

  epi_DCRID srcRefObjIdE = epi_MAIN_SPATIAL_GRAPH;
  // An ets_FloatRect, egp_SpatialGraph or ege_Cluster2D.
  mutable ebs_ObjectFRef dstRefObjRefE;
  ebs_Flags32 groupBfE = 0xFFFFFFFFu;
  ets_AltType altTypeE = ets_RIGID;
  // ets_Float3DAlt objects, or empty.
  ebs_ObjectRef preAltRefE;
  ebs_ObjectRef postAltRefE;
  epi_DCRID effAltIdE = epi_TEMP_ALT;
  std::vector<epi_DCRID> srcIdsE;
  std::vector<epi_DCRID> dstIdsE;
  int32 widthE = 128;
  int32 heightE = 128;

 private:
  // The fitted 2D transform of the source item onto the destination.
  ets_Float3DAlt fit(const ebs_Object& srcA, const ebs_Object& dstA) const;

  mutable ets_Float3DAlt effAltE;
};

// a ∘ b: b applied first.
ets_Float3DAlt epi_compose(const ets_Float3DAlt& aA, const ets_Float3DAlt& bA);

#endif  // TARSEL_PROCESSING_EPI_ALTCNV_H_
