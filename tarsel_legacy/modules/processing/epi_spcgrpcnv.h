// The converter that turns a landmark graph of one layout into a graph of
// another: the output template is carried along the similarity transform
// that takes a reference graph of the first layout onto the carrier's graph.
#ifndef TARSEL_PROCESSING_EPI_SPCGRPCNV_H_
#define TARSEL_PROCESSING_EPI_SPCGRPCNV_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectfref.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class epi_SpcGrpCnv : public epi_Module {
 public:
  epi_SpcGrpCnv() { approvedOnlyE = false; }
  epi_SpcGrpCnv(const epi_SpcGrpCnv& cnvA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(cnvA));
  }
  ~epi_SpcGrpCnv() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 2.01, the three ids and the two graph
  // references, the end line; up to 2.00 the older reference form.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Loads both file-referenced graphs and keeps them inline.
  void collectivate() override;
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The record "epi_SpcGrpCnv" (0xB016).
  static const ebs_ClassId& staticClassId();

  epi_DCRID inSpatialGraphIdE = epi_MAIN_SPATIAL_GRAPH;
  epi_DCRID outSpatialGraphIdE = epi_MAIN_SPATIAL_GRAPH;
  epi_DCRID outImageInfoIdE = epi_MAIN_IMAGE_INFO;
  mutable ebs_ObjectFRef inputReferenceGraphE;
  mutable ebs_ObjectFRef outputGraphE;
};

#endif  // TARSEL_PROCESSING_EPI_SPCGRPCNV_H_
