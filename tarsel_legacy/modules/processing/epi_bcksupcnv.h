// The converter that tones the background of an image down outside a
// region (the face's bounding polygon, its bounding box or the whole
// image, the last two narrowed by a relative sub box) and marks the result
// in the image information.
#ifndef TARSEL_PROCESSING_EPI_BCKSUPCNV_H_
#define TARSEL_PROCESSING_EPI_BCKSUPCNV_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_tonedownbckspp.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class epi_BckSupCnv : public epi_Module {
 public:
  epi_BckSupCnv() { approvedOnlyE = false; }
  epi_BckSupCnv(const epi_BckSupCnv& cnvA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(cnvA));
  }
  ~epi_BckSupCnv() override = default;

  // Background suppressors only; the module fields and every field.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 2.00, the labelled fields, the end line.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The record "epi_BckSupCnv" (0xB001).
  static const ebs_ClassId& staticClassId();

  epi_ActionType actionTypeE = epi_ENFORCE;
  epi_ImageSectionType imageSectionTypeE = epi_BOUNDING_POLYGON;
  eim_ToneDownBckSpp backgroundSuppressionE;
  epi_DCRID inImageIdE = epi_MAIN_BYTE_IMAGE;
  epi_DCRID inImageInfoIdE = epi_MAIN_IMAGE_INFO;
  epi_DCRID outImageIdE = epi_MAIN_BYTE_IMAGE;
  epi_DCRID outImageInfoIdE = epi_MAIN_IMAGE_INFO;
  ets_FloatRect subBoundingBoxE = ets_FloatRect(0.0f, 0.0f, 1.0f, 1.0f);
};

// The box with its corners moved by fractions of its width and height:
// (x0 + w·s0, y0 + h·t0, x1 + w·(s1 − 1), y1 + h·(t1 − 1)).
ets_FloatRect epi_subBox(const ets_FloatRect& boxA, const ets_FloatRect& subA);
// The same in integers, each product (in double) truncated toward zero.
ets_IntRect epi_subBox(const ets_IntRect& boxA, const ets_FloatRect& subA);

#endif  // TARSEL_PROCESSING_EPI_BCKSUPCNV_H_
