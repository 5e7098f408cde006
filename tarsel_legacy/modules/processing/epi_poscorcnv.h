// The converter that takes the face's in-plane rotation (roll) out of the
// carrier: image, landmark graph and image information turned upright
// about the graph's centre.
#ifndef TARSEL_PROCESSING_EPI_POSCORCNV_H_
#define TARSEL_PROCESSING_EPI_POSCORCNV_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class epi_PosCorCnv : public epi_Module {
 public:
  epi_PosCorCnv() { approvedOnlyE = false; }
  epi_PosCorCnv(const epi_PosCorCnv& cnvA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(cnvA));
  }
  ~epi_PosCorCnv() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 2.00, the six carrier ids, the end line.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // The graph's roll r and centre c (whole pixels): with |r| ≥ 1e-20 and c
  // inside the image, the image turned by r and the graph by −r about c;
  // otherwise copies.
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The record "epi_PosCorCnv" (0xB013).
  static const ebs_ClassId& staticClassId();

  epi_DCRID inImageIdE = epi_MAIN_BYTE_IMAGE;
  epi_DCRID inImageInfoIdE = epi_MAIN_IMAGE_INFO;
  epi_DCRID inSpatialGraphIdE = epi_MAIN_SPATIAL_GRAPH;
  epi_DCRID outImageIdE = epi_MAIN_BYTE_IMAGE;
  epi_DCRID outImageInfoIdE = epi_MAIN_IMAGE_INFO;
  epi_DCRID outSpatialGraphIdE = epi_MAIN_SPATIAL_GRAPH;

 private:
  mutable ets_Float3DVec rotationCenterE;
};

#endif  // TARSEL_PROCESSING_EPI_POSCORCNV_H_
