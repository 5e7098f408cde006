// The converter that equalises the grey-value histogram of the carrier's
// image, measured over the face's bounding box, inside its bounding polygon
// or over the whole image, and marks the output image information as
// equalised.
#ifndef TARSEL_PROCESSING_EPI_HSTEQUCNV_H_
#define TARSEL_PROCESSING_EPI_HSTEQUCNV_H_

#include "tarsel_legacy/Kernel/common/src/image/eim_histequalization.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class epi_HstEquCnv : public epi_Module {
 public:
  epi_HstEquCnv() = default;
  epi_HstEquCnv(const epi_HstEquCnv& cnvA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(cnvA));
  }
  ~epi_HstEquCnv() override = default;

  // Equalisers only; the module fields and every field.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 2.00, the six labelled values, the
  // equaliser, the end line.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // A bounding box reaching outside the image is cut to it first; a box
  // that misses the image leaves the image untouched and the information
  // unmarked.
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The record "epi_HstEquCnv" (0xB00B).
  static const ebs_ClassId& staticClassId();

  epi_ActionType actionTypeE = epi_ENFORCE;
  epi_ImageSectionType imageSectionTypeE = epi_BOUNDING_BOX;
  epi_DCRID inImageIdE = epi_MAIN_BYTE_IMAGE;
  epi_DCRID inImageInfoIdE = epi_MAIN_IMAGE_INFO;
  epi_DCRID outImageIdE = epi_MAIN_BYTE_IMAGE;
  epi_DCRID outImageInfoIdE = epi_MAIN_IMAGE_INFO;
  eim_HistEqualization histEqualizationE;
};

#endif  // TARSEL_PROCESSING_EPI_HSTEQUCNV_H_
