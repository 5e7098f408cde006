// The converter that cuts a region of interest out of the carrier's image
// and resamples it to a fixed size: the region comes from the landmark
// graph, a point cluster, the image information's box or the whole image,
// narrowed by a relative sub box, enlarged by the object size ratio and
// forced to the output aspect ratio, or is a fixed window around the
// object's centre. The region, and the information, graph and cluster in
// output coordinates, go back to the carrier.
#ifndef TARSEL_PROCESSING_EPI_CRPRSZCNV_H_
#define TARSEL_PROCESSING_EPI_CRPRSZCNV_H_

#include "tarsel_legacy/Kernel/common/src/ebs_flags32.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class epi_CrpRszCnv : public epi_Module {
 public:
  epi_CrpRszCnv() { approvedOnlyE = false; }
  epi_CrpRszCnv(const epi_CrpRszCnv& cnvA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(cnvA));
  }
  ~epi_CrpRszCnv() override = default;

  // Crop-resize converters only; the module fields and every field.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 2.03, the labelled fields, the end line; the
  // forms from 2.00 on read field by field.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // A region or an output beyond 2^26 pixels (a huge object size ratio or
  // size from a model file) is refused before anything is sized.
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The region of interest the next inProcess cuts out, in input pixels.
  ets_FloatRect region() const;

  // The record "epi_CrpRszCnv" (0xB004).
  static const ebs_ClassId& staticClassId();

  epi_ActionType actionTypeE = epi_FALLBACK;
  epi_ImageSectionType imageSectionTypeE = epi_BOUNDING_BOX;
  ebs_Flags32 groupIdMaskE = 0xFFFFFFFFu;
  ets_FloatRect subBoundingBoxE = ets_FloatRect(0.0f, 0.0f, 1.0f, 1.0f);
  int32 widthE = 128;
  int32 heightE = 128;
  float objectSizeRatioE = 0.7f;
  epi_DCRID inImageIdE = epi_MAIN_BYTE_IMAGE;
  epi_DCRID inImageInfoIdE = epi_MAIN_IMAGE_INFO;
  epi_DCRID inGraphIdE = epi_MAIN_SPATIAL_GRAPH;
  epi_DCRID inPoiClusterIdE = epi_UNUSED;
  epi_DCRID outImageIdE = epi_MAIN_BYTE_IMAGE;
  epi_DCRID outImageInfoIdE = epi_MAIN_IMAGE_INFO;
  epi_DCRID outGraphIdE = epi_MAIN_SPATIAL_GRAPH;
  epi_DCRID outPoiClusterIdE = epi_UNUSED;
  bool lockAspectRatioE = true;
  float srcWidthE = 0.0f;
  float srcHeightE = 0.0f;
  bool cropOnlyE = false;

 private:
  // The object box by the section type, passing on along graph → cluster
  // → information → whole image when falling back; |scaleA| becomes 1 for
  // the whole image.
  ets_FloatRect objectBox(double& scaleA) const;
};

#endif  // TARSEL_PROCESSING_EPI_CRPRSZCNV_H_
