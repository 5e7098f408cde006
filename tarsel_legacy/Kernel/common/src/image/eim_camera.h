// The camera that took an image: the 3 × 3 projection matrix built from the
// image size and the horizontal visual angle, the base width of a stereo
// pair and the vergence angle between its two cameras.
#ifndef TARSEL_IMAGE_EIM_CAMERA_H_
#define TARSEL_IMAGE_EIM_CAMERA_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_double3dmat.h"

class eim_Camera : public ebs_Object {
 public:
  // Base width 0.08, vergence angle 0, the matrix of a 320 × 240 image with
  // a horizontal visual angle of 0.16 pi.
  eim_Camera();
  eim_Camera(const eim_Camera& cameraA);
  ~eim_Camera() override = default;

  // Accepts cameras; others throw and leave the camera as it was.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  eim_Camera& operator=(const eim_Camera& cameraA);
  using ebs_Object::operator==;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The class id, the version 1.00, then (text) "projection matrix:\n",
  // the matrix, "\nbase width = %g\nvergence angle = %g\n"; binary the
  // matrix and the two doubles. Reading refuses a newer version.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The matrices equal, the base widths and the vergence angles within the
  // relative tolerance 0.0001.
  bool operator==(const eim_Camera& cameraA) const;
  bool operator!=(const eim_Camera& cameraA) const { return !(*this == cameraA); }

  // f = width / (2 tan(angle / 2)); rows (f, 0, -w/2), (0, -f, -h/2),
  // (0, 0, -1). An angle of 0 throws ert_RangeError and keeps the matrix.
  void computeProjectionMatrix(double widthA, double heightA, double angleA);

  // The record "eim_Camera" (0x4006).
  static const ebs_ClassId& staticClassId();

  ets_Double3DMat projectionMatrixE;
  double baseWidthE = 0.08;
  double vergenceAngleE = 0;
};

#endif  // TARSEL_IMAGE_EIM_CAMERA_H_
