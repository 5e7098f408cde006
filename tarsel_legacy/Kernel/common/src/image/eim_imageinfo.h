// The record that travels with an image through the processing modules:
// where it came from (acquisition time, tag, id, sequence and image
// numbers), the part that matters (bounding box and polygon), the camera,
// a principal matrix, a confidence, and whether background suppression and
// histogram equalisation were applied. It holds no pixels.
#ifndef TARSEL_IMAGE_EIM_IMAGEINFO_H_
#define TARSEL_IMAGE_EIM_IMAGEINFO_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/ebs_time.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatpolygon.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_camera.h"

class eim_ImageInfo : public ebs_Object {
 public:
  // Sequence number -1, the other numbers 0, the identity principal
  // matrix, confidence 0, both flags false, the time of construction.
  eim_ImageInfo();
  eim_ImageInfo(const eim_ImageInfo& infoA);
  ~eim_ImageInfo() override = default;

  // Accepts image information records; others throw and leave it as it was.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  eim_ImageInfo& operator=(const eim_ImageInfo& infoA);
  // Records only: the same time, numbers, box, polygon, camera, tag and
  // matrix, confidences within the relative tolerance, the same flags.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 2.00 and the labelled fields (text), or the fields in the
  // binary order (tag before time). Reading refuses a newer version; a
  // failed read leaves the record as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Empties the tag and the polygon.
  void free() override;
  // The kind number of the record: 106.
  virtual int32 recordKind() const { return 106; }

  // The record "eim_ImageInfo" (0x400d).
  static const ebs_ClassId& staticClassId();

  int32 idE = 0;
  int32 sequenceNumberE = -1;
  int32 sequenceCounterE = 0;
  int32 imageNumberE = 0;
  ets_FloatRect boundingBoxE;
  ets_FloatPolygon boundingPolygonE;
  eim_Camera cameraE;
  ebs_String imageTagE;
  ets_Float3DMat principalMatrixE;
  ebs_Time acquisitionTimeE;
  double confidenceE = 0;
  bool backgroundSuppressionE = false;
  bool histogramEqualizationE = false;

 private:
  void readFields(esm_InStream& inA);
};

#endif  // TARSEL_IMAGE_EIM_IMAGEINFO_H_
